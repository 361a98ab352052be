// Common services that look at the channel a message came from: whether it is a system interface or one of
// the host's firmware interfaces, and the system GUID as a requester on a given channel is to see it.
#pragma once

#include <cstdint>

#include "core/services.h"
#include "ipmistack/records.h"

// 1 when the channel's medium is the system interface, else 0 (also for an ID above 15).
uint32_t IsSystemInterface(uint8_t channelId);
// 1 when the channel is the mailbox or the SMM KCS, the interfaces the host's firmware speaks through.
uint32_t IsUEFIInterface(uint8_t channelId);
// 1 when the message's source channel is a system interface.
uint32_t IsMsgFromSystemInterface(const IPMIMsg& msg);

// The GUID as GetSysGUID gives it; on the channels that report the additional UUID, that UUID instead while
// its settings are valid and the board is not in manufacturing mode.
void WylGetSysGUID(uint8_t channelId, uint8_t guid[kSysGUIDBytes]);
// The GUID a requester on the channel is given: WylGetSysGUID's under the platform identity, GetSysGUID's
// otherwise.
void GetChannelSysGUID(uint8_t channelId, uint8_t guid[kSysGUIDBytes]);
