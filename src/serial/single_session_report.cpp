// Reports of serial logins, and the opening of a session by the terminal-mode login.
#include "serial/single_session_report.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/log.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "platform/platform_services.h"
#include "serial/single_session_internal.h"
#include "session/session_table.h"
#include "session/v15.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint32_t kLogCategory = 0x1000;
constexpr uint8_t kStraightPasswordEnable = 0x10;

void LogLine(SerialLoginLog log, const char* text) {
  // The name is what the caller typed on the line.
  const std::string escaped = LogEscape(text, kSingleSessNameBytes);
  const char* name = escaped.c_str();
  switch (log) {
    case kSerialLogLockout:
      rz_log(kLogCategory, "Serial lockout, user %s\n", name);
      break;
    case kSerialLogInvalidUser:
      rz_log(kLogCategory, "Serial lockout, invalid user %s\n", name);
      break;
    case kSerialLogGood:
      rz_log(kLogCategory, "Serial good, user %s\n", name);
      break;
    case kSerialLogShortcutGood:
      rz_log(kLogCategory, "Serial shortcut good, user %s\n", name);
      break;
  }
}

}  // namespace

void SerialReportLoginFailure(const uint8_t name[kSingleSessNameBytes], SerialLoginLog log) {
  const std::array<char, kLoginEventDataBytes> text = LoginEventName(name, kSingleSessNameBytes);
  SerialLoginFailReport report{};
  std::memcpy(report.userName, text.data(), sizeof report.userName);
  const uint32_t count = UserLoginFailCount(text.data());
  LogLine(log, text.data());
  yvo_event_type_occurred(kLoginEventType, kEventLoginFail, kLoginEventDataBytes, text.data());
  report.failCount = count + 1;
  sw_msg_dispatcher(kSwMsgSerialLoginFailure, &report, sizeof report);
}

void SerialReportLoginSuccess(const uint8_t name[kSingleSessNameBytes], SerialLoginLog log) {
  const std::array<char, kLoginEventDataBytes> text = LoginEventName(name, kSingleSessNameBytes);
  yvo_event_type_occurred(kLoginEventType, kEventLoginSuccess, kLoginEventDataBytes, text.data());
  LogLine(log, text.data());
}

uint32_t SingleSessOpenShortcut(SingleSessRecord& record, uint8_t index, const uint8_t name[kSingleSessNameBytes],
                                const uint8_t* password) {
  const uint8_t channelId = record.channelId;
  record.privilegeLimit = record.volatilePrivilegeLimit;
  const uint32_t access = UserInfoGetChannelAccess(channelId, index);
  const auto userPrivilege = static_cast<uint8_t>(access & kAccessPrivilegeMask);
  if (userPrivilege == 0 || (access & kAccessIpmiMessaging) == 0) return kSingleSessNo;
  record.userIndex = index;
  uint8_t privilege = std::min(record.privilegeLimit, userPrivilege);
  // The login is a straight password: the session runs at the highest level that allows one.
  while (privilege != 0) {
    uint8_t enables = 0;
    if (record.authTypeEnable != nullptr) record.authTypeEnable(channelId, privilege, &enables);
    if ((enables & kStraightPasswordEnable) != 0) break;
    --privilege;
  }
  if (privilege == 0) return kSingleSessNo;
  if ((access & kAccessCallbackOnly) != 0) privilege = kPrivCallback;
  record.currentPrivilege = privilege;
  record.maxPrivilege = privilege;
  record.authType = kAuthTypePassword;
  std::memcpy(record.userName, name, kSingleSessNameBytes);
  std::memcpy(record.password, password, kSingleSessPasswordBytes);
  record.state = kSingleSessStateActive;
  IPMISessionCtrlGenIPMISessionID(channelId, record.instance, kSingleSessIdSlot, record.sessionId);
  SingleSessRestartTimerLocked(record, 1);
  return kSingleSessYes;
}
