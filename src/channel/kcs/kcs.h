// The KCS channel inside the library: the rows' channel operations, the session-less privilege of each KCS
// device, the SMS_ATN service, the enable switch and the filter in front of the SMM receive callback.
#pragma once

#include <cstdint>

#include "ipmistack/kcs.h"
#include "ipmistack/records.h"

inline constexpr uint8_t kKcsNoDevice = 0xFF;
inline constexpr uint8_t kKcsSmmChannelNumber = 0x08;
inline constexpr uint8_t kKcsSystemInterfaceChannelNumber = 0x0F;
inline constexpr const char* kKcsEnableKey = "bool_ipmi_kcs_enabled";
inline constexpr const char* kKcsHostRowName = "KCS-HOST";

// What the SMM channel answers a request its whitelist refuses; every other code the channel answers on its
// own is a common one of ipmistack/command.h.
inline constexpr uint8_t kKcsCcDestinationUnavailable = 0xD5;

// The memory ID the memory-size row was given, and the index of the enable switch's framework event.
extern uint8_t G_u8KCSMemID;
extern uint16_t G_u16KCSEventID;

// Channel operations of the KCS rows.
void KCSChannelReceiveMsg(uint8_t channelId);
uint32_t KCSChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);
uint32_t KCSChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out);
void OnKCSSetSessLessChnlPrivilege(uint8_t channelId, const uint8_t* in, uint8_t* out);
void OnKCSGetSessLessChnlPrivilege(uint8_t channelId, uint8_t* out);

// The KCS channels served: the smaller of the KCS device count and the KCS rows; 0 without a device.
uint8_t KCSChannelCountGet();
// The device that serves a channel, kKcsNoDevice when none does (also when the board has fewer devices).
uint8_t KCSDeviceOfChannel(uint8_t channelId);
uint32_t KCSStatusGet(uint8_t device, uint32_t* status);

void KCSSetSMSATN(uint32_t state);
void KCSApplyEnableConfig();
void KCSConfigEventHandler(uint16_t eventId, uint32_t argument, uint16_t value, void* data);

// Asks the SMM receive callback unless the command is one the SMM support never needs to see.
void Kcs_SMM_RcvCallback(uint8_t channelId, uint8_t netFn, uint8_t cmd);
// The SMM checks of the receive path: true when the permission callback refuses the request.
bool KcsSmmRefuses();
// True when the whitelist callback refuses the command.
bool KcsSmmWhitelistRefuses(const IPMIMsg& msg);

// The KCS trace file, on when the key file was present at start.
void KcsTraceInit();
bool KcsTraceOn();
void KcsTraceRequest(uint8_t channelId, const IPMIMsg& msg);
void KcsTraceText(const char* text);
void KcsTraceResponse(const IPMIMsg& msg);
