// The LAN configuration commands (Transport NetFn): Set and Get LAN Configuration Parameters, Suspend BMC
// ARPs, Get IP/UDP/RMCP Statistics, and the two IPv6 front ends the OEM command set calls. They own the wire
// format and the value checks; the values belong to the handlers of the LAN data-access codes.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdSetLANConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetLANConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSuspendBMCARPs(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetIPStatistics(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// data: the OEM request after its sub-command byte.
uint8_t CmdSetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen);
uint8_t CmdGetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen,
                                 uint8_t* respData);

// True when the firewall of the requester's channel lets it set the parameter on the target channel.
bool LANCfgParamFirewallCheck(uint8_t requesterChannelId, uint8_t targetChannelNumber, uint8_t parameter,
                              uint8_t firstDataByte);
bool IsKelvane(void);
