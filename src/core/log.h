// Logging: a message is formatted into a heap buffer by LogFormat and handed to LogTrace (standard output
// and/or the system log, by destination mask) or BmcErrorTrace (system log, error priority), which free it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ipmistack/api.h"

inline constexpr uint32_t kLogStdout = 0x01;
inline constexpr uint32_t kLogSyslog = 0x02;
inline constexpr uint32_t kLogBoth = 0xFF;

inline constexpr uint32_t kLogError = 3;
inline constexpr uint32_t kLogWarning = 4;
inline constexpr uint32_t kLogInfo = 6;
inline constexpr uint32_t kLogDebug = 7;

inline constexpr uint32_t kLogMessageBytes = 1024;

// What LogTrace answers: the mask named a destination, or none (the message is freed all the same).
inline constexpr uint32_t kLogWritten = 0;
inline constexpr uint32_t kLogNoDestination = 1;

IPMI_API char* LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
IPMI_API uint32_t LogTrace(uint32_t mask, uint32_t level, const char* file, const char* function, int16_t line,
                           char* message);
IPMI_API uint32_t BmcErrorTrace(const char* function, int32_t line, char* message);

// The usual call: the source unit, function and line of the caller.
#define LOG_TRACE(mask, level, ...) \
  LogTrace((mask), (level), __FILE__, __func__, static_cast<int16_t>(__LINE__), LogFormat(__VA_ARGS__))
#define BMC_ERROR_TRACE(...) BmcErrorTrace(__func__, __LINE__, LogFormat(__VA_ARGS__))

// A text from outside (a user name, a name a client sent) as it may stand in a log line: read up to its first
// NUL or `size` bytes, with every byte outside printable ASCII, and the backslash itself, written as \xHH, so
// that no name can end the line it stands in or pass for a line of its own.
std::string LogEscape(const void* text, size_t size);
