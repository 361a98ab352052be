// Brings up the OS layer for the whole test program, and the helpers of layer_fixture.h.
#include "layer_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/os_layer.h"

namespace {

class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartOsLayerWithTicks(); }
};

[[maybe_unused]] ::testing::Environment* const g_layer = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);

void* const kStack = reinterpret_cast<void*>(uintptr_t{0x1000});
constexpr uint32_t kStackSize = 4096;
constexpr uint16_t kPriority = 32;

}  // namespace

LayerTask::LayerTask(std::function<void()> body, uint16_t autoStart, const char* name)
    : body_(std::move(body)),
      created_(_lx_ThreadCreate(&handle_, name, Run, reinterpret_cast<uintptr_t>(this), kStack, kStackSize, kPriority,
                                0, 1, autoStart)) {}

LayerTask::~LayerTask() {
  if (handle_ == nullptr) return;
  _lx_ThreadTerminate(&handle_);
  _lx_ThreadDelete(&handle_);
}

bool LayerTask::WaitDone() const {
  return WaitUntil([this] { return Done(); });
}

void LayerTask::Run(uintptr_t self) {
  auto* task = reinterpret_cast<LayerTask*>(self);
  task->body_();
  task->done_ = true;
}

void RunOnForeignThread(const std::function<void()>& body) { std::thread(body).join(); }

namespace {

std::mutex g_timerBodyLock;
std::function<void()> g_timerBody;
std::atomic<bool> g_timerBodyDone{false};

void RunTimerBody(uintptr_t) {
  g_timerBody();
  g_timerBodyDone = true;
}

}  // namespace

void RunOnTimerThread(const std::function<void()>& body) {
  const std::lock_guard lock(g_timerBodyLock);
  g_timerBody = body;
  g_timerBodyDone = false;
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "body", RunTimerBody, 0, 1, 0, 1), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_timerBodyDone.load(); }));
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
