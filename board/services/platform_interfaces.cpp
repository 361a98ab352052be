// The board's platform record of its network interfaces, served to the stack as framework functions: the
// interface configuration record with its teaming mode (kept in a configuration key), the record's store, and
// the platform's interface list. The board's two links are both dedicated, so none is a shared LOM.
#include "services/platform_interfaces.h"

#include <array>
#include <cstring>

#include "platform/config_framework.h"
#include "platform/network_manager.h"
#include "platform/platform_services.h"
#include "services/network_manager_internal.h"

namespace {

constexpr const char* kTeamingModeKey = "board_nic_teaming_mode";
constexpr uint8_t kDefaultTeamingMode = 0;
constexpr uint8_t kInterfacePresent = 0x01;
constexpr uint32_t kFunctionOk = 0;
constexpr uint32_t kFunctionFailed = 1;

uint8_t TeamingMode() {
  uint32_t mode = kDefaultTeamingMode;
  if (yvo_config_get_int(kTeamingModeKey, &mode) != 1) return kDefaultTeamingMode;
  return static_cast<uint8_t>(mode);
}

// "netGetCurrentIfConfig": no input; output the interface record.
uint32_t GetCurrentIfConfig(uint32_t* resultType, uint32_t, const void*, void* output) {
  if (resultType != nullptr) *resultType = 0;
  if (output == nullptr) return kFunctionFailed;
  std::array<uint8_t, kNetIfConfigRecordBytes> record{};
  record[kNetIfTeamingModeOffset] = TeamingMode();
  std::memcpy(output, record.data(), record.size());
  return kFunctionOk;
}

// "netSetNetConfig": input the interface record; the board keeps its teaming mode.
uint32_t SetNetConfig(uint32_t* resultType, uint32_t inputLength, const void* input, void*) {
  if (resultType != nullptr) *resultType = 0;
  if (input == nullptr || inputLength != kNetIfConfigRecordBytes) return kFunctionFailed;
  const uint8_t mode = static_cast<const uint8_t*>(input)[kNetIfTeamingModeOffset];
  return yvo_config_set_int(kTeamingModeKey, mode, 0) == 1 ? kFunctionOk : kFunctionFailed;
}

// "GetPlatformIFInfo": byte 0 the number of interfaces, then one flag byte per interface slot.
uint32_t GetPlatformIFInfo(uint32_t* resultType, uint32_t, const void*, void* output) {
  if (resultType != nullptr) *resultType = 0;
  if (output == nullptr) return kFunctionFailed;
  std::array<uint8_t, kPlatformIFInfoBytes> info{};
  info[0] = static_cast<uint8_t>(netmgr::kInterfaceCount);
  for (uint32_t i = 0; i < netmgr::kInterfaceCount; ++i) info[1 + i] = kInterfacePresent;
  std::memcpy(output, info.data(), info.size());
  return kFunctionOk;
}

}  // namespace

// The board's platform configuration is its interface record; option bit 0 has no meaning here.
int OEMConfigResetToDefault(uint8_t /*option*/) {
  return yvo_config_set_int(kTeamingModeKey, kDefaultTeamingMode, 0) == 1 ? 0 : 1;
}

uint8_t BoardPlatformInterfacesInit() {
  if (yvo_function_register(kNetGetCurrentIfConfig, GetCurrentIfConfig) != 0) return 1;
  if (yvo_function_register(kNetSetNetConfig, SetNetConfig) != 0) return 1;
  return yvo_function_register(kGetPlatformIFInfo, GetPlatformIFInfo) == 0 ? 0 : 1;
}
