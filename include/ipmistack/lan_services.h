// The start rows of the LAN session services that a host runs, and the cipher-suite privilege table a host
// registers for each LAN channel it sets up.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API uint32_t CipherSuiteMgrInit();
IPMI_API uint8_t PayloadMgrInit(void);
// table: 20 bytes owned by the host for the life of the process, one privilege (1-5) per supported suite.
IPMI_API uint32_t CipherSuiteMgrRegisterChannelPriv(uint8_t channelId, uint8_t* table);
