// The KCS system interfaces as the host sees them: the memory-size row, the start function, the listen task,
// the on-chip KCS driver table its device rows point to, and the hooks of the platform's SMM support.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

IPMI_API uint32_t CalacKCSBufOutputSMMemSize(uint8_t memoryId);
// A row of the post-initialization table; always 0, since a device that cannot start only disables its channel.
IPMI_API uint8_t KCSChannelInit(void);
IPMI_API void KCSListenTask(uintptr_t input) __attribute__((noreturn));

// The operations of the KCS device class over the host-interface driver calls.
IPMI_API const KCSDeviceIOAPI G_sONCHIP_KCS_IOAPI;

// SMM hooks, registered during start. The receive callback sees requests on the SMM channel; a permission
// callback that answers non-zero drops a request unanswered; a whitelist callback that answers non-zero for
// a request summary refuses the command with D5h.
struct KcsWhitelistRequest {
  uint8_t netFn;  // 6 bits
  uint8_t cmd;
  uint16_t dataLen;
  uint8_t data[24];  // the first 24 bytes of command data
};
static_assert(sizeof(KcsWhitelistRequest) == 28, "the whitelist summary is 28 bytes");
using KcsSmmRcvCallback = void (*)(uint32_t argument);
using KcsSmmPermCallback = uint32_t (*)(uint32_t argument);
using KcsSmmWhitelistCallback = uint32_t (*)(const KcsWhitelistRequest* request);
IPMI_API void Kcs_SMM_RcvRegisterCallbackFunction(uint32_t argument, KcsSmmRcvCallback callback);
IPMI_API void Kcs_SMM_PermRegisterCallbackFunction(KcsSmmPermCallback callback, uint32_t argument);
IPMI_API void Kcs_SMM_WhitelistRegisterCallbackFunction(KcsSmmWhitelistCallback callback);
