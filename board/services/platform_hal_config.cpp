// The board's configuration values for the platform HAL: the names of its network interfaces, which are the
// links its network manager owns ("name" of section "NIC1", "NIC2").
#include <cstdio>
#include <cstring>

#include "platform/platform_hal.h"
#include "services/network_manager_internal.h"

int HWGetConfigureValue(const char* section, const char* key, char* out, uint32_t size) {
  if (section == nullptr || key == nullptr || out == nullptr || size == 0) return -1;
  if (std::strcmp(key, "name") != 0) return -1;
  for (uint8_t i = 0; i < netmgr::kInterfaceCount; ++i) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "NIC%u", static_cast<unsigned>(i + 1));
    if (std::strcmp(section, expected) != 0) continue;
    std::snprintf(out, size, "%s", netmgr::kLinkNames[i]);
    return 0;
  }
  return -1;
}
