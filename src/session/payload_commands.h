// The App payload commands of IPMI v2.0: activation, encryption changes, status and instance queries, user
// payload access and the channel's payload support. Each checks its request and asks channel data access.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// The defined payload types: 2 for IPMI and SOL, 1 for the other defined types, FFh for the rest.
inline constexpr uint32_t kPayloadNumberStandard = 2;
inline constexpr uint32_t kPayloadNumberOther = 1;
inline constexpr uint32_t kPayloadNumberInvalid = 0xFF;
uint32_t PayloadNumberAffirm(uint8_t type);

uint8_t CmdActivatePayload(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDeactivatePayload(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetPayloadActivationStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetPayloadInstanceInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetUserPayloadAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetUserPayloadAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelPayloadSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelPayloadVersion(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelOEMPayloadInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSuspendResumePayloadEncryption(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
