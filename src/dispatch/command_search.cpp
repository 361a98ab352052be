// Finding a command's row: OEM rows first (they may hide a command), then the active table by halving, then,
// by the DCMI mode, the DCMI table; and the linear searches of the response and time-out tables.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/log.h"
#include "core/secrets.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"

uint32_t G_u32DcmiInitMode = kDcmiModeOff;

namespace {

// What a linear search of a table found: the row, a row that hides the command, or nothing.
enum class Found { kRow, kHidden, kNone };

Found SearchLinear(const RequestHandleEntry* table, uint16_t size, uint16_t key, bool oemWildcard,
                   RequestHandleEntry* row) {
  const uint8_t netFn = CommandKeyNetFn(key);
  for (uint16_t i = 0; i < size; ++i) {
    const RequestHandleEntry& candidate = table[i];
    const bool wildcard = oemWildcard && candidate.key == kOemWildcardKey && netFn == kOemWildcardNetFn;
    if (candidate.key != key && !wildcard) continue;
    if (candidate.handler.request == NotSupportRequestHandle) return Found::kHidden;
    *row = candidate;
    return Found::kRow;
  }
  return Found::kNone;
}

bool SearchActiveTable(uint16_t key, RequestHandleEntry* row) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(G_u16ActRequestHandleTableSize) - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const RequestHandleEntry& candidate = G_ActRequestHandleTablePtr[middle];
    if (candidate.key == key) {
      *row = candidate;
      return true;
    }
    if (candidate.key > key) {
      if (middle == 0) break;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

bool SearchDcmiTable(uint16_t key, RequestHandleEntry* row) {
  return SearchLinear(G_asDCMIReqeustHandleTable, G_u16DCMIRequestHandleTableSize, key, false, row) == Found::kRow;
}

struct TableView {
  const RequestHandleEntry* rows;
  uint16_t size;
};

// The response and time-out searches: the OEM table of the kind, then the standard one; the first equal key
// wins. They neither hide a command nor know a wildcard.
bool SearchOemThenStandard(TableView oem, TableView standard, uint16_t key, RequestHandleEntry* row) {
  for (const TableView& table : {oem, standard}) {
    const RequestHandleEntry* const end = table.rows + table.size;
    const RequestHandleEntry* const hit =
        std::find_if(table.rows, end, [key](const RequestHandleEntry& r) { return r.key == key; });
    if (hit != end) {
      *row = *hit;
      return true;
    }
  }
  return false;
}

constexpr uint32_t FoundOrNot(bool found) { return found ? kCommandRowFound : kCommandRowNotFound; }

}  // namespace

uint32_t RequestHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row) {
  const uint16_t key = CommandKey(netFn, cmd);
  if (G_u32DcmiInitMode == kDcmiModeOnly) return FoundOrNot(SearchDcmiTable(key, row));

  switch (SearchLinear(G_asOEMIPMIReqeustHandleTable, G_u16OEMRequestHandleTableSize, key, true, row)) {
    case Found::kRow:
      return kCommandRowFound;
    case Found::kHidden:
      return kCommandRowNotFound;
    case Found::kNone:
      break;
  }
  if (SearchActiveTable(key, row)) return kCommandRowFound;
  if (G_u32DcmiInitMode != kDcmiModeAfterStandard) return kCommandRowNotFound;
  return FoundOrNot(SearchDcmiTable(key, row));
}

uint32_t GetCommandDefaultHandleFunction(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row) {
  return FoundOrNot(SearchActiveTable(CommandKey(netFn, cmd), row));
}

uint32_t RequestHandleTableCheck(void) {
  for (uint16_t i = 1; i < G_u16ActRequestHandleTableSize; ++i) {
    if (G_ActRequestHandleTablePtr[i - 1].key >= G_ActRequestHandleTablePtr[i].key) return kCommandTableUnordered;
  }
  return kCommandTableOrdered;
}

uint32_t ResponseHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row) {
  return FoundOrNot(SearchOemThenStandard({G_asOEMIPMIResponseHandleTable, G_u16OEMResponseHandleTableSize},
                                          {G_asIPMIResponseHandleTable, G_u16ResponseHandleTableSize},
                                          CommandKey(netFn, cmd), row));
}

uint32_t RequestTimeOutHandleTableSearch(uint8_t netFn, uint8_t cmd, RequestHandleEntry* row) {
  return FoundOrNot(SearchOemThenStandard({G_asOEMIPMITimeOutHandleTable, G_u16OEMTimeOutHandleTableSize},
                                          {G_asIPMITimeOutHandleTable, G_u16RequestTimeOutHandleTableSize},
                                          CommandKey(netFn, cmd), row));
}

uint8_t ActiveOEMCommandHandlerTablePtrInit(void) {
  LOG_TRACE(kLogBoth, kLogInfo, "Default table is active");
  G_asOEMIPMIReqeustHandleTable = G_asDefaultOEMIPMIReqeustHandleTable;
  G_u16OEMRequestHandleTableSize = G_u16DefaultOEMRequestHandleTableSize;
  return kInitRowOk;
}

uint8_t NotSupportRequestHandle(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return kCcInvalidCommand;
}

uint8_t OverPrivilegeRequestHandle(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return kCcInsufficientPrivilege;
}

uint8_t InvalidRequestDataLengthHandle(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return kCcReqDataLenInvalid;
}

void DefaultResponseHandle(IPMIMsg*) {}

namespace {

// Room for " %02X" per data byte of the longest message.
constexpr size_t kDumpTextBytes = 3 * kIpmiMaxDataLen + 1;

void DumpTimedOutRequest(const IPMIMsg& request, uint8_t destination) {
  LOG_TRACE(kLogSyslog, kLogError, "Dump the timeout message sent to DestChn = %d,", destination);
  LOG_TRACE(kLogSyslog, kLogError, "    SrcChn = %u, Priv = 0x%02X", request.SrcChn, request.Priv);
  LOG_TRACE(kLogSyslog, kLogError, "    RsA = %u, RsLUN = %u, RqA = %u, RqLUN = %u, RqSeqNo = %u", request.RsA,
            RsLunOf(request), request.RqA, RqLunOf(request), RqSeqOf(request));
  LOG_TRACE(kLogSyslog, kLogError, "    NetFn = 0x%02X, CmdId = 0x%02X", NetFnOf(request), request.CmdId);
  LOG_TRACE(kLogSyslog, kLogError, "    CmdDataLen = %u", request.CmdDataLen);
  char text[kDumpTextBytes] = {};
  const size_t count = std::min<size_t>(request.CmdDataLen, kIpmiMaxDataLen);
  for (size_t i = 0; i < count; ++i) std::snprintf(text + 3 * i, sizeof(text) - 3 * i, " %02X", request.CmdData[i]);
  LOG_TRACE(kLogSyslog, kLogError, "    CmdData =%s", text);
  LOG_TRACE(kLogSyslog, kLogError, "    ChnP1 = 0x%08" PRIX32 ", pChnP2 = 0x%08" PRIXPTR, request.ChnP1,
            reinterpret_cast<uintptr_t>(request.pChnP2));
  LOG_TRACE(kLogSyslog, kLogError, "End of Dump");
}

}  // namespace

void DefaultRequestTimeOutHandle(IPMIMsg* request, uint8_t destinationHandle) {
  LOG_TRACE(kLogSyslog, kLogError, "Unspecified Error Code\n");
  if (request == nullptr) return;
  DumpTimedOutRequest(IpmiMsgForTrace(*request), destinationHandle);
}
