// Set PEF Configuration Parameters: each parameter's length and checks, then the change of the PEF record in
// RAM and the write of just that range. A change is refused before it touches RAM while an earlier partial
// write still waits for its retry, so that what is in force is always what will be stored.
#include <algorithm>
#include <array>
#include <cstring>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "network/lan_cfg_access.h"
#include "pef/pef_alert.h"
#include "pef/pef_commands.h"
#include "pef/pef_params.h"
#include "session/session_access.h"

namespace {

constexpr uint8_t kControlReserved = 0xF0;
constexpr uint8_t kActionControlReserved = 0xC0;
constexpr uint8_t kFilterConfigReserved = 0x3F;
constexpr uint8_t kFilterTypeMask = 0x60;
constexpr uint8_t kFilterTypeSoftware = 0x00;
constexpr uint8_t kFilterTypeManufacturer = 0x40;
constexpr uint8_t kFilterConfigTaken = 0xE0;  // what a pre-configured filter lets a user change
constexpr uint8_t kFilterActionReserved = 0x80;
constexpr uint8_t kFilterPolicyReserved = 0xF0;
constexpr uint8_t kPolicyEntryReserved = 0x80;
constexpr uint8_t kPolicyNumberShift = 4;
constexpr uint8_t kPolicyMask = 0x07;
constexpr uint8_t kMaxPolicy = 4;
constexpr uint8_t kChannelShift = 4;
constexpr uint8_t kDestSelectorMask = 0x0F;
constexpr uint8_t kMaxDestSelector = 8;
constexpr uint8_t kLanParamDestCount = 17;
constexpr uint8_t kDestCountMask = 0x0F;
constexpr uint8_t kGuidFlagReserved = 0xFE;
constexpr uint8_t kSelectorBit7 = 0x80;

constexpr uint8_t kStringRequestMinBytes = 4;
constexpr uint8_t kStringRequestMaxBytes = 3 + kAlertStringBlockBytes;

// Takes the PS lock, lets change update RAM and writes [offset, offset + length). change may refuse with a
// completion code; nothing is then written.
template <typename Change>
uint8_t StoreRange(size_t offset, size_t length, Change change) {
  if (PSLock(kLxNoWait) != kPSOk) return kCcBusy;
  if (PEFConfigUpdatePending()) {
    PSUnlock();
    return kCcBusy;
  }
  if (const uint8_t refused = change(PEFSeldomConfig().subspan(offset, length)); refused != kCcOk) {
    PSUnlock();
    return refused;
  }
  if (PEFConfigUpdateAndUnlockPS(static_cast<uint16_t>(offset), static_cast<uint8_t>(length)) != kPEFRecordOk)
    return kCcBusy;
  return kCcOk;
}

uint8_t SetInProgress(uint8_t value) {
  if (value > 1) return kCcInvalidDataField;
  if (value == 1 && PEFGetSetInProgress() == 1) return kCcSetInProgress;
  PEFStoreSetInProgress(value);
  return kCcOk;
}

uint8_t SetControlByte(uint8_t parameter, uint8_t value) {
  if (parameter == kPEFParamControl && (value & kControlReserved) != 0) return kCcInvalidDataField;
  if (parameter == kPEFParamActionControl) {
    if ((value & kActionControlReserved) != 0 || (value & ~PEFGetSupportAction()) != 0) return kCcInvalidDataField;
    value &= PEFGetSupportAction();
  }
  const uint8_t result = StoreRange(parameter - kPEFParamControl, 1, [&](std::span<uint8_t> field) {
    field[0] = value;
    return kCcOk;
  });
  if (result == kCcOk) PEFControlChanged();
  return result;
}

uint8_t CheckFilterNumber(uint8_t n) {
  if (n == 0) return kCcInvalidDataField;
  return n > PEFGetLayout().filters ? kCcParameterOutOfRange : kCcOk;
}

uint8_t SetFilter(std::span<const uint8_t> request) {
  const uint8_t n = request[1];
  std::array<uint8_t, kEventFilterBytes> entry{};
  std::copy_n(request.begin() + 2, kEventFilterBytes, entry.begin());
  if (n == 0 || (entry[kFilterConfig] & kFilterConfigReserved) != 0 ||
      (entry[kFilterAction] & kFilterActionReserved) != 0 || (entry[kFilterPolicy] & kFilterPolicyReserved) != 0) {
    return kCcInvalidDataField;
  }
  const std::array<uint8_t, kEventFilterBytes> asRequested = entry;
  entry[kFilterAction] &= PEFGetSupportAction();
  if (const uint8_t refused = CheckFilterNumber(n); refused != kCcOk) return refused;
  return StoreRange(PEFFilterOffset(n), kEventFilterBytes, [&](std::span<uint8_t> stored) {
    switch (stored[kFilterConfig] & kFilterTypeMask) {
      case kFilterTypeSoftware:
        std::copy(entry.begin(), entry.end(), stored.begin());
        return kCcOk;
      case kFilterTypeManufacturer:
        if (!std::equal(asRequested.begin() + 1, asRequested.end(), stored.begin() + 1)) return kCcParameterReadOnly;
        stored[kFilterConfig] = static_cast<uint8_t>((entry[kFilterConfig] & kFilterConfigTaken) |
                                                     (stored[kFilterConfig] & ~kFilterConfigTaken));
        return kCcOk;
      default:
        return kCcInvalidDataField;
    }
  });
}

uint8_t SetFilterData1(std::span<const uint8_t> request) {
  const uint8_t n = request[1];
  const uint8_t config = request[2];
  if (n == 0 || (config & kFilterConfigReserved) != 0) return kCcInvalidDataField;
  if (const uint8_t refused = CheckFilterNumber(n); refused != kCcOk) return refused;
  return StoreRange(PEFFilterOffset(n), 1, [&](std::span<uint8_t> stored) {
    switch (stored[0] & kFilterTypeMask) {
      case kFilterTypeSoftware:
        stored[0] = config;
        return kCcOk;
      case kFilterTypeManufacturer:
        stored[0] = static_cast<uint8_t>((config & kFilterConfigTaken) | (stored[0] & ~kFilterConfigTaken));
        return kCcOk;
      default:
        return kCcInvalidDataField;
    }
  });
}

bool IsLanChannel(uint8_t channelId) {
  return IsChannelExist(channelId) != 0 && GetChannelMediumType(channelId) == kMediumLan;
}

// The number of alert destinations the channel reports (0 when it answers with an error code); CCh when no
// handler knows the parameter, C0h for any other failure.
uint8_t ReadDestinationCount(uint8_t channelId, uint8_t* count) {
  LANCfgAccessRequest request{};
  request.channelId = channelId;
  request.parameter = kLanParamDestCount;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(channelId, kDaGetLanConfigParam, &request, &response, 1);
  if (result == kDataAccessNotHandled) return kCcInvalidDataField;
  if (result != kDataAccessHandled) return kCcBusy;
  *count = response.completionCode == kCcOk ? static_cast<uint8_t>(response.data[0] & kDestCountMask) : 0;
  return kCcOk;
}

uint8_t CheckPolicyDestination(uint8_t channelNumber, uint8_t destination) {
  const uint8_t channelId = ChannelNumToChannelID(channelNumber);
  if (!IsLanChannel(channelId)) return kCcInvalidDataField;
  if (destination > kMaxDestSelector) return kCcParameterOutOfRange;
  uint8_t unused = 0;
  SessActiveCountResponse sessions{};
  if (ChannelDataAccess(channelId, kDaActiveSessionCount, &unused, &sessions, 1) != kDataAccessHandled) {
    return kCcInvalidDataField;
  }
  const uint8_t medium = GetChannelMediumType(channelId);
  if (medium != kMediumLan) return kCcInvalidDataField;  // also the channel without a medium
  uint8_t count = 0;
  if (const uint8_t refused = ReadDestinationCount(channelId, &count); refused != kCcOk) return refused;
  return destination > count ? kCcInvalidDataField : kCcOk;
}

uint8_t SetPolicy(std::span<const uint8_t> request) {
  ByteReader in(request.subspan(1));
  const uint8_t n = in.U8();
  const uint8_t policy = in.U8();
  const uint8_t destination = in.U8();
  if (n == 0 || (n & kPolicyEntryReserved) != 0 || (policy >> kPolicyNumberShift) == 0) return kCcInvalidDataField;
  if (n > PEFGetLayout().policies || (policy & kPolicyMask) > kMaxPolicy) return kCcParameterOutOfRange;
  const uint8_t check = CheckPolicyDestination(destination >> kChannelShift, destination & kDestSelectorMask);
  if (check != kCcOk) return check;
  return StoreRange(PEFPolicyOffset(n), kAlertPolicyBytes, [&](std::span<uint8_t> stored) {
    std::copy_n(request.begin() + 2, kAlertPolicyBytes, stored.begin());
    return kCcOk;
  });
}

uint8_t SetGuid(std::span<const uint8_t> request) {
  const std::span<const uint8_t> area = request.subspan(1, kPEFGuidAreaBytes);
  if ((area[0] & kGuidFlagReserved) != 0) return kCcInvalidDataField;
  const uint8_t result = StoreRange(PEFGetLayout().guidOffset, kPEFGuidAreaBytes, [&](std::span<uint8_t> stored) {
    std::copy(area.begin(), area.end(), stored.begin());
    return kCcOk;
  });
  if (result != kCcOk) return result;
  std::array<uint8_t, 16> guid{};
  if ((area[0] & kGuidUseFlag) != 0) {
    std::copy(area.begin() + 1, area.end(), guid.begin());
  } else {
    GetSysGUID(guid.data());
  }
  PEFSetAlertGUID(guid);
  return kCcOk;
}

uint8_t SetStringKeys(std::span<const uint8_t> request) {
  ByteReader in(request.subspan(1));
  const uint8_t n = in.U8();
  const uint8_t filter = in.U8();
  const uint8_t set = in.U8();
  if ((set & kSelectorBit7) != 0) return kCcInvalidDataField;
  if (filter > PEFGetLayout().filters || n > PEFGetLayout().strings) return kCcParameterOutOfRange;
  if (n == 0) {
    const std::span<uint8_t> zero = PEFAlertStringZero();
    zero[0] = filter;
    zero[1] = set;
    return kCcOk;
  }
  return StoreRange(PEFStringOffset(n), kAlertStringKeyBytes, [&](std::span<uint8_t> stored) {
    stored[0] = filter;
    stored[1] = set;
    return kCcOk;
  });
}

// The block is cleared first, so that a shorter text leaves no tail of the one before.
void WriteBlock(std::span<uint8_t> block, std::span<const uint8_t> text) {
  std::fill(block.begin(), block.end(), 0);
  std::copy(text.begin(), text.end(), block.begin());
}

uint8_t SetString(std::span<const uint8_t> request) {
  if (request.size() < kStringRequestMinBytes) return kCcReqDataLenInvalid;
  const uint8_t n = request[1];
  const uint8_t block = request[2];
  if (block == 0) return kCcInvalidDataField;
  if (block > kAlertStringBlocks) return kCcParameterOutOfRange;
  if (request.size() > kStringRequestMaxBytes) return kCcReqDataLenExceeded;
  if (n > PEFGetLayout().strings) return kCcParameterOutOfRange;
  const std::span<const uint8_t> text = request.subspan(3);
  const size_t blockOffset = kAlertStringKeyBytes + kAlertStringBlockBytes * (block - 1u);
  if (n == 0) {
    WriteBlock(PEFAlertStringZero().subspan(blockOffset, kAlertStringBlockBytes), text);
    return kCcOk;
  }
  return StoreRange(PEFStringOffset(n) + blockOffset, kAlertStringBlockBytes, [&](std::span<uint8_t> stored) {
    WriteBlock(stored, text);
    return kCcOk;
  });
}

// Whole request lengths, the parameter selector included; 0 where the body checks the length itself.
struct SetRow {
  uint8_t parameter;
  uint8_t length;
};
constexpr SetRow kSetLengths[] = {
    {kPEFParamSetInProgress, 2},     {kPEFParamControl, 2},     {kPEFParamActionControl, 2}, {kPEFParamStartupDelay, 2},
    {kPEFParamAlertStartupDelay, 2}, {kPEFParamFilterCount, 2}, {kPEFParamFilter, 22},       {kPEFParamFilterData1, 3},
    {kPEFParamPolicyCount, 2},       {kPEFParamPolicy, 5},      {kPEFParamGuid, 18},         {kPEFParamStringCount, 2},
    {kPEFParamStringKeys, 4},        {kPEFParamStrings, 0},
};

const SetRow* FindSetRow(uint8_t parameter) {
  for (const SetRow& row : kSetLengths) {
    if (row.parameter == parameter) return &row;
  }
  return nullptr;
}

}  // namespace

uint8_t PEFCSetConfigurationParametersImp(uint8_t /*channelId*/, std::span<const uint8_t> request, uint8_t* respLen) {
  *respLen = 0;
  if (request.empty() || PEFSeldomConfig().empty()) return kCcUnspecified;
  const uint8_t parameter = request[0];
  const SetRow* row = FindSetRow(parameter);
  if (row == nullptr) return kCcParameterNotSupported;
  if (row->length != 0 && request.size() != row->length) return kCcReqDataLenInvalid;
  switch (parameter) {
    case kPEFParamSetInProgress:
      return SetInProgress(request[1]);
    case kPEFParamControl:
    case kPEFParamActionControl:
    case kPEFParamStartupDelay:
    case kPEFParamAlertStartupDelay:
      return SetControlByte(parameter, request[1]);
    case kPEFParamFilter:
      return SetFilter(request);
    case kPEFParamFilterData1:
      return SetFilterData1(request);
    case kPEFParamPolicy:
      return SetPolicy(request);
    case kPEFParamGuid:
      return SetGuid(request);
    case kPEFParamStringKeys:
      return SetStringKeys(request);
    case kPEFParamStrings:
      return SetString(request);
    default:
      return kCcParameterReadOnly;
  }
}
