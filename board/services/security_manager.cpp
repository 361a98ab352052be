// The security manager's start on the board: opens the account store in the state folder and offers the
// failed-login count to the firmware, which asks for it before a login completes and so must be answered
// from memory at once.
#include "services/security_manager.h"

#include <cstring>
#include <string>

#include "platform/config_framework.h"

namespace security {
namespace {

constexpr uint32_t kLoginFailNameBytes = 128;
constexpr uint32_t kCountBytes = sizeof(uint32_t);
// The pass phrase of user data stored in the old XOR form: a setting, given its value here when it is unset.
constexpr const char* kPassPhraseSetting = "ipmi_user_data_pass_phrase";
constexpr const char* kPassPhraseDefault = "Ipmi-UserData-Key-20";
constexpr uint32_t kPassPhraseBytes = 20;

// "GetLoginfailCount": input the user name (terminated within its length), output the u32 count.
uint32_t GetLoginfailCount(uint32_t* resultType, uint32_t inputLength, const void* input, void* output) {
  if (resultType != nullptr) *resultType = 0;
  uint32_t count = 0;
  if (input != nullptr && inputLength != 0) {
    const auto* text = static_cast<const char*>(input);
    count = LoginFailures(std::string(text, strnlen(text, inputLength)));
  }
  if (output != nullptr) std::memcpy(output, &count, kCountBytes);
  return 0;
}

// "event_login_fail" carries the name of the user whose login failed.
uint32_t OnLoginFail(uint32_t /*argument*/, const char* /*eventName*/, uint32_t value, void* data) {
  if (data == nullptr || value == 0) return 1;
  const auto* text = static_cast<const char*>(data);
  const uint32_t bytes = value < kLoginFailNameBytes ? value : kLoginFailNameBytes;
  const std::string name(text, strnlen(text, bytes));
  if (!name.empty()) RecordLoginFailure(name);
  return 1;
}

bool EnsurePassPhrase() {
  char phrase[kPassPhraseBytes + 2] = {};
  if (yvo_config_get_str(kPassPhraseSetting, phrase, sizeof phrase) != 0 && phrase[0] != 0) return true;
  return yvo_config_set_str(kPassPhraseSetting, kPassPhraseDefault, 0) == 1;
}

}  // namespace

uint8_t SecurityManagerInit() {
  if (!Open(kStateFolder) || !EnsurePassPhrase()) return 1;
  const char* const names[] = {"event_login_fail"};
  if (yvo_event_callback_register(1, names, OnLoginFail) != 0) return 1;
  return yvo_function_register("GetLoginfailCount", GetLoginfailCount) == 0 ? 0 : 1;
}

}  // namespace security
