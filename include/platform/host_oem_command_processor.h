// The host's OEM command processor: it serves most rows of the default OEM command table, and the responses
// and time-outs of the OEM requests the controller sends. Shapes of the command-table handlers.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// A request of an OEM row: writes the response data and its length, returns the completion code.
IPMI_API uint8_t qorvane_ipmi_command_proc(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// A response to an OEM request that the controller sent.
IPMI_API void gen_ipmi_response_hdlr(IPMIMsg* response);
// An OEM request that the controller sent and that timed out, with the handle it was sent to.
IPMI_API void gen_ipmi_response_timeout_hdlr(IPMIMsg* request, uint8_t destinationHandle);
