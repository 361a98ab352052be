// Logging: messages built in 1024-byte heap buffers, written to standard output and/or the system log
// (facility LOCAL1) and freed by the trace call that takes them.
#include "core/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

const char* TextOr(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

char* LogFormat(const char* format, ...) {
  auto* message = static_cast<char*>(std::malloc(kLogMessageBytes));
  if (message == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, kLogMessageBytes, format, arguments);
  va_end(arguments);
  return message;
}

uint32_t LogTrace(uint32_t mask, uint32_t, const char* file, const char* function, int16_t line, char* message) {
  const bool selected = (mask & (kLogStdout | kLogSyslog)) != 0;
  if (message == nullptr) return selected ? kLogWritten : kLogNoDestination;
  if ((mask & kLogStdout) != 0) {
    std::fputs(message, stdout);
    std::fflush(stdout);
  }
  if ((mask & kLogSyslog) != 0) {
    char composed[kLogMessageBytes];
    std::snprintf(composed, sizeof composed, "%s[%d] : %s() - %s", TextOr(file), line, TextOr(function), message);
    syslog(LOG_LOCAL1 | LOG_INFO, "%s", composed);
  }
  std::free(message);
  return selected ? kLogWritten : kLogNoDestination;
}

uint32_t BmcErrorTrace(const char* function, int32_t line, char* message) {
  char composed[kLogMessageBytes];
  std::snprintf(composed, sizeof composed, "%s(%d): %s", TextOr(function), static_cast<int>(line), TextOr(message));
  syslog(LOG_LOCAL1 | LOG_ERR, "%s", composed);
  std::free(message);
  return 0;
}

std::string LogEscape(const void* text, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  if (text == nullptr) return out;
  const auto* bytes = static_cast<const unsigned char*>(text);
  for (size_t i = 0; i < size && bytes[i] != 0; ++i) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      out.append({'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]});
    }
  }
  return out;
}
