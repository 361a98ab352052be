// The configuration framework's events inside the firmware: modules register a handler per event name during
// initialization; the names go to the framework in one list, and each event that arrives is handed to every
// handler of its name, one event at a time. Also the renewal signal (SIGUSR2) and its hook.
#pragma once

#include <cstdint>

#include "ipmistack/common.h"

inline constexpr uint32_t kYVOMaxEventNames = 15;
inline constexpr uint32_t kYVOMaxHandlers = 15;
inline constexpr uint16_t kYVONoEventIndex = 0xFFFF;
// What RegisterYVOEventHandler answers.
inline constexpr int32_t kYVORegistered = 0;
inline constexpr int32_t kYVORegisterLimit = 255;
// Results of the framework callback.
inline constexpr uint32_t kYVOEventHandled = 1;
inline constexpr uint32_t kYVOThreadPoolFull = 14;

inline constexpr const char* kYVOProcessName = "IPMI";
inline constexpr uint32_t kYVOAttachFlags = 0x20000020;

// value: the framework's value cut to 16 bits; argument and data as the framework gave them.
using YVOEventCallback = void (*)(uint16_t eventIndex, uint32_t argument, uint16_t value, void* data);

// 0, or 255 when 15 handlers or 15 names are registered already.
int32_t RegisterYVOEventHandler(const char* eventName, YVOEventCallback handler, uint16_t* eventIndex);
// The callback handed to the framework: 1, or 14 when the thread pool has no slot for the calling thread.
uint32_t YVOEventHandler(uint32_t argument, const char* eventName, uint32_t value, void* data);

// What a SIGUSR2 renews; null (the start) means there is nothing to renew yet.
using SignalRenewHook = void (*)();
void IPMISignalRenewRegisterHookFunction(SignalRenewHook hook);
// The SIGUSR2 action, run on the signal-waiting thread: calls the renewal hook.
void ipmiSignalHandler();
