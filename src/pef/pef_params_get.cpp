// Get PEF Configuration Parameters: the selectors each parameter needs, then its bytes from the PEF record,
// and the set-in-progress byte that Set keeps in RAM.
#include <atomic>
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "pef/pef_alert.h"
#include "pef/pef_commands.h"
#include "pef/pef_params.h"

namespace {

std::atomic<uint8_t> S_u8SetInProgress{0};

constexpr uint8_t kGetRequestBytes = 3;

constexpr uint8_t kRevisionOnly = 0x80;
constexpr uint8_t kParameterMask = 0x7F;
constexpr uint8_t kSelectorBit7 = 0x80;
constexpr size_t kMaxGetBytes = 1 + 1 + kEventFilterBytes;

struct GetRequest {
  uint8_t parameter;
  uint8_t set;
  uint8_t block;
};

// CCh for a number 0, C9h above the table's count. Filter numbers use all eight bits (a table may hold 255).
uint8_t CheckIndex(uint8_t n, uint8_t count) {
  if (n == 0) return kCcInvalidDataField;
  return n > count ? kCcParameterOutOfRange : kCcOk;
}

uint8_t CheckSelectors(const GetRequest& r, const PEFLayout& layout) {
  switch (r.parameter) {
    case kPEFParamFilter:
    case kPEFParamFilterData1:
      if (r.block != 0) return kCcInvalidDataField;
      return CheckIndex(r.set, layout.filters);
    case kPEFParamPolicy:
      if (r.block != 0 || (r.set & kSelectorBit7) != 0) return kCcInvalidDataField;
      return CheckIndex(r.set, layout.policies);
    case kPEFParamStringKeys:
      if (r.block != 0 || (r.set & kSelectorBit7) != 0) return kCcInvalidDataField;
      return r.set > layout.strings ? kCcParameterOutOfRange : kCcOk;
    case kPEFParamStrings:
      if ((r.set & kSelectorBit7) != 0 || r.block == 0) return kCcInvalidDataField;
      if (r.block > kAlertStringBlocks || r.set > layout.strings) return kCcParameterOutOfRange;
      return kCcOk;
    default:
      return r.set == 0 && r.block == 0 ? kCcOk : kCcInvalidDataField;
  }
}

// String 0 is the volatile one; strings 1..S are in the record.
std::span<const uint8_t> StringSlot(uint8_t n) {
  if (n == 0) return PEFAlertStringZero();
  return PEFSeldomConfig().subspan(PEFStringOffset(n), kAlertStringBytes);
}

void WriteData(const GetRequest& r, const PEFLayout& layout, ByteWriter& out) {
  const std::span<const uint8_t> record = PEFSeldomConfig();
  switch (r.parameter) {
    case kPEFParamSetInProgress:
      out.U8(S_u8SetInProgress);
      return;
    case kPEFParamControl:
    case kPEFParamActionControl:
    case kPEFParamStartupDelay:
    case kPEFParamAlertStartupDelay:
      out.U8(record[r.parameter - kPEFParamControl]);
      return;
    case kPEFParamFilterCount:
      out.U8(layout.filters);
      return;
    case kPEFParamPolicyCount:
      out.U8(layout.policies);
      return;
    case kPEFParamStringCount:
      out.U8(layout.strings);
      return;
    case kPEFParamFilter:
      out.U8(r.set).Bytes(record.subspan(PEFFilterOffset(r.set), kEventFilterBytes));
      return;
    case kPEFParamFilterData1:
      out.U8(r.set).U8(record[PEFFilterOffset(r.set)]);
      return;
    case kPEFParamPolicy:
      out.U8(r.set).Bytes(record.subspan(PEFPolicyOffset(r.set), kAlertPolicyBytes));
      return;
    case kPEFParamGuid:
      out.Bytes(record.subspan(layout.guidOffset, kPEFGuidAreaBytes));
      return;
    case kPEFParamStringKeys:
      out.U8(r.set).Bytes(StringSlot(r.set).first(kAlertStringKeyBytes));
      return;
    default:
      out.U8(r.set).U8(r.block).Bytes(StringSlot(r.set).subspan(
          kAlertStringKeyBytes + kAlertStringBlockBytes * (r.block - 1u), kAlertStringBlockBytes));
      return;
  }
}

}  // namespace

uint8_t PEFGetSetInProgress() { return S_u8SetInProgress; }
void PEFResetSetInProgress() { S_u8SetInProgress = 0; }
// Set's own writer of the byte; Set holds "PEF".
void PEFStoreSetInProgress(uint8_t value) { S_u8SetInProgress = value; }

uint8_t PEFCGetConfigurationParametersImp(std::span<const uint8_t> request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request.size() != kGetRequestBytes) return kCcReqDataLenInvalid;
  ByteReader in(request);
  const uint8_t selector = in.U8();
  const GetRequest r{.parameter = static_cast<uint8_t>(selector & kParameterMask), .set = in.U8(), .block = in.U8()};
  if (r.parameter > kPEFParamStrings) return kCcParameterNotSupported;
  const PEFLayout& layout = PEFGetLayout();
  if (const uint8_t refused = CheckSelectors(r, layout); refused != kCcOk) return refused;
  ByteWriter out(respData, kMaxGetBytes);
  out.U8(kPEFParameterRevision);
  if ((selector & kRevisionOnly) == 0) WriteData(r, layout, out);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
