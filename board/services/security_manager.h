// The board's security manager: the account store behind include/platform/security_manager.h. Accounts live
// in SQLite in the state folder, each sealed with AES-256-GCM under a key from the setting
// "security_account_key" (64 hex digits) or from a generated key file of mode 0600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/security_manager.h"

namespace security {

inline constexpr const char* kStateFolder = "/state";
inline constexpr const char* kAccountKeySetting = "security_account_key";
inline constexpr const char* kAdminPasswordVariable = "BMC_ADMIN_PASSWORD";
inline constexpr const char* kLoginFailThresholdSetting = "security_sm_max_login_fail";
inline constexpr uint8_t kAdminUserId = 2;

// Opens (or creates) the store in folder and makes sure the first administrator exists; true when usable.
bool Open(const std::string& folder);
void Close();
// Open(kStateFolder) and the framework function "GetLoginfailCount"; 0 on success (a start row).
uint8_t SecurityManagerInit();

// The stored account of a user ID, if there is one.
std::optional<UserAccountRecord> Find(uint8_t userId);
// The stored password of a user as key material: zero-padded to size bytes (16 or 20).
bool PasswordKey(uint8_t userId, uint8_t* key, uint32_t size);
// Failed logins per name, kept for the session of the board.
uint32_t LoginFailures(const std::string& name);
void RecordLoginFailure(const std::string& name);

}  // namespace security
