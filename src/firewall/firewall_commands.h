// The App commands of the firewall: which NetFns, commands and sub-functions a channel supports and may have
// configured, and the command and sub-function enables of a channel. Handlers of the master command table.
#pragma once

#include "ipmistack/command.h"

uint8_t CmdGetNetFnSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetCommandSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetCommandSubFnSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetConfigurableCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetConfigurableCommandSubFn(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetCommandEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetCommandEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetCommandSubFnEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetCommandSubFnEnables(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetOEMNetFnIANASupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
