// The serial/modem commands of the Transport group (configuration, mux, connection active, routing mux) and
// the server of the terminal OEM request that carries terminal mode's "SYS" commands. The commands keep no
// state: they check the request, pick the target channel and hand the work to the serial channel.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdSetSerModemConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSerModemConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSerModemMux(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t FakeCmdModenConnectionActive(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSerRoutingMux(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdTerminalSYS(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// The OEM sub-codes (80h-FFh) of the terminal request, served by the host's route hook.
uint8_t SerTOEMASCIICmd(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
