// The reports of serial logins: the login events, the host log lines and, after a failure, the store's
// failure count and software message 155. A user name is at most 16 bytes and need not be terminated; it is
// never read beyond them.
#pragma once

#include <cstdint>

#include "serial/single_session.h"

// Software message 155, a failed serial login. Byte-exact: the platform reads it.
inline constexpr uint32_t kSwMsgSerialLoginFailure = 155;
struct SerialLoginFailReport {
  char userName[kSingleSessNameBytes];  // NUL-terminated when shorter, zero-padded
  uint8_t reserved[244];
  uint32_t failCount;  // host order: the store's count plus 1
};
static_assert(sizeof(SerialLoginFailReport) == 264, "the serial login-failure report is 264 bytes");

// The log line of a report.
enum SerialLoginLog : uint8_t {
  kSerialLogLockout,       // a known user, wrong password
  kSerialLogInvalidUser,   // no usable user of that name
  kSerialLogGood,          // Activate Session
  kSerialLogShortcutGood,  // terminal-mode login
};

void SerialReportLoginFailure(const uint8_t name[kSingleSessNameBytes], SerialLoginLog log);
void SerialReportLoginSuccess(const uint8_t name[kSingleSessNameBytes], SerialLoginLog log);
// Opens a terminal-mode session for a user whose password was proven; the record's lock is held. Yes opened.
uint32_t SingleSessOpenShortcut(SingleSessRecord& record, uint8_t index, const uint8_t name[kSingleSessNameBytes],
                                const uint8_t* password);
