// The board's DCMI settings: an English 8-bit asset tag in the FRU product area, the DHCP options and
// timings of the LAN side, and credential bootstrapping off until an operator turns it on.
#include "dcmi_settings.h"

#include <cstdio>
#include <cstdlib>

#include "platform/config_framework.h"

namespace {

constexpr const char* kModeFile = "/flash/data0/BMC_Data/dcmi";
constexpr const char* kDefaultMode = "2\n";
constexpr size_t kProbeBytes = 8;

struct IntegerSetting {
  const char* key;
  uint32_t value;
};
constexpr IntegerSetting kIntegers[] = {
    {"fru_product_asset_tl_type", 3},  // 8-bit text
    {"fru_product_lang_code", 0},      // English
    {"dhcp_int_packet_timeout", 4},   {"dhcp_int_retry_timeout", 120},
    {"dhcp_int_wait_interval", 64},   {"CredentialBootstrappingEnabled", 0},
};
struct BoolSetting {
  const char* key;
  uint8_t value;
};
constexpr BoolSetting kBools[] = {
    {"dhcp_bool_random_back_off", 0},
    {"dhcp_bool_opt60_opt43", 0},
    {"dhcp_bool_opt12", 1},
};
constexpr const char* kCertificateNameKey = "qorv_str_certmgr_last_loaded_cert_web-https";
constexpr const char* kCertificateName = "web-https.pem";

bool KeyPresent(const char* key) {
  char probe[kProbeBytes];
  return yvo_config_get_str(key, probe, sizeof probe) != 0;
}

// A platform named in YOR_PLATFORM decides the mode when there is no mode file, so the board leaves the file
// out then.
void WriteModeFileIfMissing() {
  if (std::getenv("YOR_PLATFORM") != nullptr) return;
  if (FILE* existing = std::fopen(kModeFile, "rb"); existing != nullptr) {
    std::fclose(existing);
    return;
  }
  FILE* file = std::fopen(kModeFile, "wb");
  if (file == nullptr) return;
  std::fputs(kDefaultMode, file);
  std::fclose(file);
}

}  // namespace

uint8_t BoardDcmiSettingsInit() {
  WriteModeFileIfMissing();
  for (const IntegerSetting& s : kIntegers) {
    if (!KeyPresent(s.key)) yvo_config_set_int(s.key, s.value, 0);
  }
  for (const BoolSetting& s : kBools) {
    if (!KeyPresent(s.key)) yvo_config_set_bool(s.key, s.value, 0);
  }
  if (!KeyPresent(kCertificateNameKey)) yvo_config_set_str(kCertificateNameKey, kCertificateName, 0);
  return 0;
}
