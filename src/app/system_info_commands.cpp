// Set and Get System Info Parameters over parameters 0-4.
#include <algorithm>

#include "app/system_info.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kParameterRevision = 0x11;
constexpr uint8_t kRevisionOnly = 0x80;
constexpr uint8_t kGetReservedBits = 0x7F;
constexpr uint8_t kSetInProgressReservedBits = 0xFC;
constexpr uint8_t kSetInProgressRequestBytes = 2;               // selector, value
constexpr uint8_t kBlockRequestBytes = 2 + kSysInfoBlockBytes;  // selector, set selector, block
// Encodings of a string's first block: ASCII+Latin-1, UTF-8, Unicode.
constexpr uint8_t kLastEncoding = 2;

using BlockSetter = uint32_t (*)(uint8_t setSelector, const uint8_t* block);
using BlockGetter = uint32_t (*)(uint8_t setSelector, uint8_t* block);
struct StringParameter {
  BlockSetter set;
  BlockGetter get;
  uint8_t wrongLengthCode;
};
// Rows for parameters 1-4. A wrong-length firmware version is a length fault; the others are data faults.
constexpr StringParameter kStringParameters[] = {
    {SetSysFWVersion, GetSysFWVersion, kCcReqDataLenInvalid},
    {SetSysName, GetSysName, kCcInvalidDataField},
    {SetSysPrimaryOSName, GetSysPrimaryOSName, kCcInvalidDataField},
    {SetSysOSName, GetSysOSName, kCcInvalidDataField},
};
const StringParameter& RowOf(uint8_t parameter) { return kStringParameters[parameter - kSysInfoFirmwareVersion]; }

uint8_t SetSetInProgressParameter(ByteReader& in, uint8_t length) {
  const uint8_t value = in.U8();
  if (length != kSetInProgressRequestBytes || (value & kSetInProgressReservedBits) != 0) return kCcInvalidDataField;
  return SetSetInProgress(value);
}

uint8_t SetStringParameter(uint8_t parameter, ByteReader& in, uint8_t length) {
  const StringParameter& row = RowOf(parameter);
  if (length != kBlockRequestBytes) return row.wrongLengthCode;
  const uint8_t setSelector = in.U8();
  const std::span<const uint8_t> block = in.Bytes(kSysInfoBlockBytes);
  if (setSelector == 0 && block[0] > kLastEncoding) return kCcInvalidDataField;
  if (setSelector > kSysInfoLastSetSelector) return kCcInvalidDataField;
  return row.set(setSelector, block.data()) == kSysInfoOk ? kCcOk : kCcInvalidDataField;
}

}  // namespace

uint8_t CmdSetSysInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  const std::span<const uint8_t> data = MsgData(*request);
  ByteReader in(data);
  const uint8_t parameter = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if (parameter > kSysInfoLastParameter) return kSysInfoParamNotSupported;
  const auto length = static_cast<uint8_t>(data.size());
  if (parameter == kSysInfoSetInProgress) return SetSetInProgressParameter(in, length);
  return SetStringParameter(parameter, in, length);
}

uint8_t CmdGetSysInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t control = in.U8();
  const uint8_t parameter = in.U8();
  const uint8_t setSelector = in.U8();
  const uint8_t blockSelector = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if ((control & kGetReservedBits) != 0) return kCcInvalidDataField;
  if (parameter > kSysInfoLastParameter) return kSysInfoParamNotSupported;
  const bool revisionOnly = (control & kRevisionOnly) != 0;
  const bool isSetInProgress = parameter == kSysInfoSetInProgress;
  if (isSetInProgress && (setSelector != 0 || blockSelector != 0)) return kCcInvalidDataField;
  if (!isSetInProgress && (blockSelector != 0 || setSelector > kSysInfoLastSetSelector)) return kCcInvalidDataField;

  ByteWriter out(respData, 2 + kSysInfoBlockBytes);
  out.U8(kParameterRevision);
  if (revisionOnly) {
    // The revision alone.
  } else if (isSetInProgress) {
    uint8_t state = kSetComplete;
    GetSetInProgress(&state);
    out.U8(state);
  } else {
    uint8_t block[kSysInfoBlockBytes] = {};
    if (RowOf(parameter).get(setSelector, block) != kSysInfoOk) return kCcUnspecified;
    out.U8(setSelector).Bytes(block);
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
