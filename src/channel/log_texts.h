// The fixed texts with which the channel code and the modules above it report failures; other parts of the
// firmware match on them.
#pragma once

inline constexpr const char* kTextInvalidChannel = "Invalid Value, including invalid Channel ID\n";
inline constexpr const char* kTextSemaphoreFailure =
    "Something worng about Semaphore,including create/get/set Semaphore\n";
inline constexpr const char* kTextTimerFailure = "Something worng about Timer,including create/get/set Timer\n";
inline constexpr const char* kTextQueueFailure = "Something worng about Queue,including create/get/set Queue\n";
inline constexpr const char* kTextMemoryFailure = "Something worng about Memory Allocation\n";
inline constexpr const char* kTextSendFailure = "Something worng about getting/sending Message\n";
inline constexpr const char* kTextUnspecifiedError = "Unspecified Error Code\n";
inline constexpr const char* kTextInvalidCallback = "Invalid Callback function, including null function pointer\n";
