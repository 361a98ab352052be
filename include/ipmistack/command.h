// Commands: the IPMI completion codes every handler answers with, the privilege levels, the command-table row
// and the handler shapes, and the calls through which a host inspects the command tables.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Completion codes (IPMI v2.0). Codes from 80h to BEh are command-specific and named by their commands.
inline constexpr uint8_t kCcOk = 0x00;
inline constexpr uint8_t kCcBusy = 0xC0;
inline constexpr uint8_t kCcInvalidCommand = 0xC1;
inline constexpr uint8_t kCcInvalidLun = 0xC2;
inline constexpr uint8_t kCcTimeout = 0xC3;
inline constexpr uint8_t kCcOutOfSpace = 0xC4;
inline constexpr uint8_t kCcReservationCanceled = 0xC5;
inline constexpr uint8_t kCcReqDataTruncated = 0xC6;
inline constexpr uint8_t kCcReqDataLenInvalid = 0xC7;
inline constexpr uint8_t kCcReqDataLenExceeded = 0xC8;
inline constexpr uint8_t kCcParameterOutOfRange = 0xC9;
inline constexpr uint8_t kCcCannotReturnBytes = 0xCA;
inline constexpr uint8_t kCcNotPresent = 0xCB;
inline constexpr uint8_t kCcInvalidDataField = 0xCC;
inline constexpr uint8_t kCcIllegalForSensor = 0xCD;
inline constexpr uint8_t kCcCannotRespond = 0xCE;
inline constexpr uint8_t kCcDuplicateRequest = 0xCF;
inline constexpr uint8_t kCcSdrInUpdateMode = 0xD0;
inline constexpr uint8_t kCcFirmwareUpdateMode = 0xD1;
inline constexpr uint8_t kCcInitInProgress = 0xD2;
inline constexpr uint8_t kCcDestinationUnavailable = 0xD3;
inline constexpr uint8_t kCcInsufficientPrivilege = 0xD4;
inline constexpr uint8_t kCcNotSupportedInPresentState = 0xD5;
inline constexpr uint8_t kCcSubFunctionDisabled = 0xD6;
inline constexpr uint8_t kCcUnspecified = 0xFF;
// The configuration-parameter commands (LAN, serial/modem, SOL, PEF, boot options) share three of them.
inline constexpr uint8_t kCcParameterNotSupported = 0x80;
inline constexpr uint8_t kCcSetInProgress = 0x81;
inline constexpr uint8_t kCcParameterReadOnly = 0x82;

// Request NetFns; a response's NetFn is one higher.
inline constexpr uint8_t kNetFnChassis = 0x00;
inline constexpr uint8_t kNetFnBridge = 0x02;
inline constexpr uint8_t kNetFnSensorEvent = 0x04;
inline constexpr uint8_t kNetFnApp = 0x06;
inline constexpr uint8_t kNetFnFirmware = 0x08;
inline constexpr uint8_t kNetFnStorage = 0x0A;
inline constexpr uint8_t kNetFnTransport = 0x0C;
inline constexpr uint8_t kNetFnGroupExtension = 0x2C;  // DCMI is its group
inline constexpr uint8_t kNetFnOemGroup = 0x2E;

// Request privilege levels, as carried in IPMIMsg::Priv and a row's minimum.
inline constexpr uint8_t kPrivNone = 0;
inline constexpr uint8_t kPrivCallback = 1;
inline constexpr uint8_t kPrivUser = 2;
inline constexpr uint8_t kPrivOperator = 3;
inline constexpr uint8_t kPrivAdministrator = 4;

// A command handler writes the response data (without the completion code) and its length, and returns the
// completion code; the caller places the code before the data.
using CmdHandler = uint8_t (*)(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// Called for a response to a request that the controller sent itself.
using OEMResponseHandler = void (*)(IPMIMsg* response);
// Called when a request that the controller sent itself timed out.
using RequestTimeOutHandler = void (*)(IPMIMsg* request, uint8_t destinationHandle);

// Each table holds one kind of handler; the row's table says which member is set.
union CommandRowHandler {
  CmdHandler request;
  OEMResponseHandler response;
  RequestTimeOutHandler timeOut;
};

// Length rule of a row: bit 7 set, at least bits 6:0 data bytes; clear, exactly bits 6:0.
inline constexpr uint8_t kLengthAtLeast = 0x80;
inline constexpr uint8_t kLengthCountMask = 0x7F;

// One command-table row. The key carries the NetFn (the even 6-bit value for requests, the odd one in the
// response tables) in bits 15:8 and the command in bits 7:0.
struct RequestHandleEntry {
  uint16_t key;
  uint8_t minPrivilege;
  uint8_t lengthRule;
  CommandRowHandler handler;
};

constexpr uint16_t CommandKey(uint8_t netFn, uint8_t cmd) { return static_cast<uint16_t>(netFn << 8 | cmd); }
constexpr uint8_t CommandKeyNetFn(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
constexpr uint8_t CommandKeyCmd(uint16_t key) { return static_cast<uint8_t>(key); }
constexpr uint8_t ExactLength(uint8_t n) { return n; }
constexpr uint8_t MinLength(uint8_t n) { return static_cast<uint8_t>(kLengthAtLeast | n); }
constexpr bool LengthRuleAdmits(uint8_t rule, uint8_t length) {
  const uint8_t count = rule & kLengthCountMask;
  return (rule & kLengthAtLeast) != 0 ? length >= count : length == count;
}

// Results of the command-table searches: found (with a copy of the row) or not found.
inline constexpr uint32_t kCommandRowNotFound = 0;
inline constexpr uint32_t kCommandRowFound = 1;
// Results of the active table's check.
inline constexpr uint32_t kCommandTableOrdered = 0;
inline constexpr uint32_t kCommandTableUnordered = 1;

// Binary search of the active table alone.
IPMI_API uint32_t GetCommandDefaultHandleFunction(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row);
// Ordered when the active table's keys strictly ascend (or it has fewer than two rows).
IPMI_API uint32_t RequestHandleTableCheck(void);
// Makes the default OEM table the one searched before the active table; a row of the host's start table.
IPMI_API uint8_t ActiveOEMCommandHandlerTablePtrInit(void);
