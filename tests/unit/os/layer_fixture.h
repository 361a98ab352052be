// The OS layer is process-wide, so the test program brings it up once: the main thread, on which the test
// bodies run, is the layer's "Scheduler"; the timer thread exists; and the tick loop runs on a thread of
// its own. Helpers run code on other layer threads, on foreign threads and on the timer thread.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "ipmistack/os.h"
#include "support/wait_until.h"

// A layer thread that runs body once. The destructor terminates and deletes it.
class LayerTask {
 public:
  explicit LayerTask(std::function<void()> body, uint16_t autoStart = kLxStartAtOnce, const char* name = "task");
  ~LayerTask();
  LayerTask(const LayerTask&) = delete;
  LayerTask& operator=(const LayerTask&) = delete;

  LxStatus created() const { return created_; }
  LxThread* handle() { return &handle_; }
  bool Done() const { return done_.load(); }
  bool WaitDone() const;

 private:
  static void Run(uintptr_t self);

  std::function<void()> body_;
  std::atomic<bool> done_{false};
  LxThread handle_ = nullptr;
  LxStatus created_;
};

// Runs body on a new thread that the layer did not create, and waits for it.
void RunOnForeignThread(const std::function<void()>& body);

// Runs body in an expiry function on the timer thread, and waits for it.
void RunOnTimerThread(const std::function<void()>& body);

std::string ReadFile(const char* path);

// The layer's objects live until the process ends (their delete does nothing). A test keeps its handles
// here so that they stay reachable, as a module's static handles do.
template <typename Handle>
Handle& KeptHandle() {
  static auto* const handles = new std::deque<Handle>;
  return handles->emplace_back(nullptr);
}
