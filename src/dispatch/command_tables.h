// The command tables and their searches: the master table of standard commands, the OEM table searched before
// it, the DCMI table that by the DCMI mode replaces both or follows them, and the response and time-out tables
// for requests the controller sent itself; plus the fixed handlers that refuse a request.
#pragma once

#include <array>
#include <cstdint>

#include "ipmistack/command.h"

// DCMI mode, written by the DCMI set-up at start from its mode file.
inline constexpr uint32_t kDcmiModeOff = 0;
inline constexpr uint32_t kDcmiModeOnly = 1;
inline constexpr uint32_t kDcmiModeAfterStandard = 2;
extern uint32_t G_u32DcmiInitMode;

// The OEM row with this key serves every command of NetFn 2Eh that has no row of its own.
inline constexpr uint16_t kOemWildcardKey = 0x2EFF;
inline constexpr uint8_t kOemWildcardNetFn = 0x2E;
// Last row of every response and time-out table; no real key reaches it, since a NetFn has six bits.
inline constexpr uint16_t kSentinelKey = 0xFFFF;

// The constant tables.
extern const RequestHandleEntry* const G_asIPMIRequestHandleTable;
extern const uint16_t G_u16IPMIRequestHandleTableSize;
extern const RequestHandleEntry* const G_asDefaultOEMIPMIReqeustHandleTable;
extern const uint16_t G_u16DefaultOEMRequestHandleTableSize;
extern const RequestHandleEntry* const G_asDCMIReqeustHandleTable;
extern const uint16_t G_u16DCMIRequestHandleTableSize;
extern const RequestHandleEntry* const G_asOEMIPMIResponseHandleTable;
extern const uint16_t G_u16OEMResponseHandleTableSize;
extern const RequestHandleEntry* const G_asIPMIResponseHandleTable;
extern const uint16_t G_u16ResponseHandleTableSize;
extern const RequestHandleEntry* const G_asOEMIPMITimeOutHandleTable;
extern const uint16_t G_u16OEMTimeOutHandleTableSize;
extern const RequestHandleEntry* const G_asIPMITimeOutHandleTable;
extern const uint16_t G_u16RequestTimeOutHandleTableSize;

// The tables searched: the active one (the master table, or the DCMI table in DCMI mode 1) and the OEM one
// (empty until the default OEM table is selected). Both change only during start.
extern const RequestHandleEntry* G_ActRequestHandleTablePtr;
extern uint16_t G_u16ActRequestHandleTableSize;
extern const RequestHandleEntry* G_asOEMIPMIReqeustHandleTable;
extern uint16_t G_u16OEMRequestHandleTableSize;

// kCommandRowFound and a copy of the row when the command is served, kCommandRowNotFound when it is not (or
// an OEM row hides it).
uint32_t RequestHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row);
// The row for a response (odd NetFn) or a timed-out request the controller sent: kCommandRowFound and the
// row, or kCommandRowNotFound.
uint32_t ResponseHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row);
uint32_t RequestTimeOutHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row);

// Fixed handlers: each answers with an empty response.
uint8_t NotSupportRequestHandle(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t OverPrivilegeRequestHandle(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t InvalidRequestDataLengthHandle(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// A response nobody waits for is dropped.
void DefaultResponseHandle(IPMIMsg* response);
// Logs the request that timed out.
void DefaultRequestTimeOutHandle(IPMIMsg* request, uint8_t destinationHandle);

// A row serves a command when it has a handler that does not refuse it.
constexpr bool IsServingRow(const RequestHandleEntry& row) {
  return row.handler.request != nullptr && row.handler.request != NotSupportRequestHandle;
}
