// How the configuration framework reaches the other processes of the board: each attached process listens on
// one datagram socket for named events and on one socket per function it offers. One thread of the framework
// per process delivers the events, one per offered function takes its callers, and each remote call runs on a
// thread of its own, so a slow event handler never holds up a call.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/config_framework.h"

namespace framework {

inline constexpr uint8_t kEventNotify = 0x01;      // deliver to the subscribers of the name
inline constexpr uint8_t kEventKeyChanged = 0x02;  // the name is a key: read it again before delivering
inline constexpr uint32_t kMaxEventDataBytes = 4096;
inline constexpr uint32_t kMaxFunctionBytes = 64 * 1024;

// Results of a remote call.
inline constexpr int kCallOk = 0;
inline constexpr int kCallBadArguments = -1;
inline constexpr int kCallNoFunction = -2;
inline constexpr int kCallTimedOut = -3;
inline constexpr int kCallFailed = -4;

struct EventMessage {
  uint8_t flags = 0;
  uint32_t argument = 0;
  uint32_t value = 0;
  std::string name;
  std::vector<uint8_t> data;
};

using KeyRefresh = void (*)(const std::string& key);

class Bus {
 public:
  static Bus& Instance();

  // Binds this process's event socket and starts the framework thread; true when running (also when it was).
  bool Start(KeyRefresh refresh);
  // Stops the thread and withdraws the event socket and every function this process offers.
  void Stop();
  bool Running();

  // One callback per name: a later subscription of the same name replaces the earlier one.
  bool Subscribe(const char* name, YvoEventCallback callback);
  // Sends the event to every attached process of the board, this one included.
  static bool Publish(const EventMessage& event);
  // 0, or negative when the name is invalid or another live process offers it already.
  int RegisterFunction(const char* name, YvoFunction function);

 private:
  struct Offer {
    int socket;
    std::string path;
    YvoFunction function;
    std::thread listener;
  };

  Bus() = default;
  void Run();
  void Deliver(const EventMessage& event);
  void Listen(const std::string& name, int listener);
  void Wake();

  std::mutex lifecycleLock_;  // Start and Stop
  std::thread thread_;
  KeyRefresh refresh_ = nullptr;

  std::mutex lock_;  // everything below
  bool stopping_ = false;
  int wakeFd_ = -1;
  int eventSocket_ = -1;
  std::string eventPath_;
  std::unordered_map<std::string, YvoEventCallback> subscriptions_;
  std::unordered_map<std::string, Offer> offers_;
};

// Calls a function offered by any process of the board and waits at most `milliseconds` for its answer.
int ExecuteFunction(const char* name, uint32_t inputLength, const void* input, uint32_t outputLength, void* output,
                    uint32_t milliseconds);

// Wire form of an event datagram; Decode refuses anything malformed.
std::vector<uint8_t> EncodeEvent(const EventMessage& event);
bool DecodeEvent(const uint8_t* bytes, size_t length, EventMessage* event);

}  // namespace framework
