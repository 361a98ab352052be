// The Firmware NetFn (the one command that hands the controller over to an update, the others answering a
// fixed code), the firmware-update hooks, the session-less channel privilege commands, the OEM I2C master
// write-read and the test answer of event auxiliary data.
#include <algorithm>
#include <array>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "oem/oem_devices.h"
#include "platform/hardware_drivers.h"
#include "power/orderly_stop.h"

namespace {

constexpr uint32_t kUpdatePauseMs = 10;
constexpr uint8_t kHighNibble = 0xF0;
constexpr uint8_t kPrivilegeMask = 0x0F;
constexpr uint8_t kThisChannel = 0x0E;
constexpr uint8_t kMinPrivilege = 1;
constexpr uint8_t kMaxPrivilege = 5;
constexpr uint8_t kCcNoHandler = 0x80;
constexpr uint32_t kDataAccessWait = 1;

constexpr uint8_t kWriteReadHeaderBytes = 3;  // bus, slave address, read count
constexpr uint8_t kWriteReadMaxBytes = 34;

constexpr char kAuxTestText[] = "Note: It is a fake auxiliary data for test only!!";
constexpr uint16_t kAuxTextBytes = sizeof kAuxTestText - 1;
static_assert(kAuxTextBytes == 49);
constexpr uint8_t kAuxMaxCopy = 239;
constexpr uint8_t kAuxHeaderBytes = 6;

// The channel ID of a request's channel byte (0Eh: the one it came in on); nothing for an absent channel.
bool ResolveChannel(const IPMIMsg& request, uint8_t number, uint8_t* channelId) {
  if (number == kThisChannel) {
    *channelId = ChannelHandleToChannelID(request.SrcChn);
    return true;
  }
  *channelId = ChannelNumToChannelID(number);
  return IsChannelExist(*channelId) != 0;
}

uint8_t DataAccessCode(uint32_t result, uint8_t handlerCode) {
  switch (result) {
    case kDataAccessHandled:
      return handlerCode;
    case kDataAccessNotHandled:
      return kCcNoHandler;
    case kDataAccessBusy:
      return kCcBusy;
    default:
      return kCcUnspecified;
  }
}

uint8_t FixedAnswer(uint8_t* respLen) {
  *respLen = 0;
  return kCcUnspecified;
}

}  // namespace

uint8_t OEMFirmwareUpdateInit(void) { return kInitRowOk; }
void EventFWUpdateStatusChange(uint32_t) {}
void FWUpdateProgressUpdate(uint32_t) {}
void GPTAcquireScratchpad(void) {}
void FWUpdateWatchdogTO(void) {}
uint32_t AttachScratchpad(void) { return 0; }
uint32_t DetachScratchpad(void) { return 0; }

uint8_t CmdFirmwareUpdate(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  const auto data = MsgData(*request);
  if (!std::equal(data.begin(), data.end(), std::begin(kFirmwareUpdateGuard), std::end(kFirmwareUpdateGuard))) {
    return kCcInvalidDataField;
  }
  SystemPrepareStop(kSysStopUpdateFirmware, kUpdatePauseMs);
  return kCcOk;
}

uint8_t CmdFirmwareUpdatePhase1(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }
uint8_t CmdFirmwareUpdatePhase2(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }
uint8_t CmdFirmwareUpdatePhase3(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }
uint8_t CmdGetFirmwareUpdateStatus(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }
uint8_t CmdGetFirmwareVersion(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }
uint8_t CmdSetFWImageStatus(IPMIMsg*, uint8_t* respLen, uint8_t*) { return FixedAnswer(respLen); }

uint8_t CmdSetSessionLessChannelPrivilege(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channel = in.U8();
  const uint8_t requested = in.U8();
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;
  if ((channel & kHighNibble) != 0 || (requested & kHighNibble) != 0) return kCcInvalidDataField;
  uint8_t channelId = 0;
  if (!ResolveChannel(*request, channel, &channelId)) return kCcInvalidDataField;
  uint8_t privilege = requested & kPrivilegeMask;
  if (privilege < kMinPrivilege || privilege > kMaxPrivilege) return kCcInvalidDataField;
  uint8_t result[2] = {kCcUnspecified, 0};
  const uint32_t access = ChannelDataAccess(channelId, kDaSetSessionLessPrivilege, &privilege, result, kDataAccessWait);
  return DataAccessCode(access, result[0]);
}

uint8_t CmdGetSessionLessChannelPrivilege(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channel = in.U8();
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;
  if ((channel & kHighNibble) != 0) return kCcInvalidDataField;
  uint8_t channelId = 0;
  if (!ResolveChannel(*request, channel, &channelId)) return kCcInvalidDataField;
  uint8_t result[2] = {kCcUnspecified, 0};
  const uint32_t access = ChannelDataAccess(channelId, kDaGetSessionLessPrivilege, nullptr, result, kDataAccessWait);
  respData[0] = result[1];
  *respLen = 1;
  return DataAccessCode(access, result[0]);
}

uint8_t CmdOEMMasterWriteRead(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t bus = in.U8();
  const uint8_t slaveAddress = in.U8();
  const uint8_t readCount = in.U8();
  const auto toWrite = in.Rest();
  if (!in.Ok() || toWrite.size() > kWriteReadMaxBytes - kWriteReadHeaderBytes) return kCcReqDataLenExceeded;
  // The answer must fit behind the completion code.
  if (readCount > kOEMMasterWriteReadMaxRead) return kCcReqDataLenInvalid;
  std::array<uint8_t, kWriteReadMaxBytes> writeBytes{};
  std::copy(toWrite.begin(), toWrite.end(), writeBytes.begin());
  uint8_t status = 0;
  const int result = MasterIICBusMasterWriteReadOem(bus, slaveAddress, &status, static_cast<uint32_t>(toWrite.size()),
                                                    readCount, toWrite.empty() ? nullptr : writeBytes.data(), respData);
  const auto code = static_cast<uint8_t>(result & 0xFF);
  if (code == kCcOk) *respLen = readCount;
  return code;
}

uint8_t CmdOEMGetEventAuxInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint32_t iana = in.U24Le();
  in.Skip(4);
  const uint16_t offset = in.U16Le();
  const uint8_t count = in.U8();
  if (!in.Ok() || iana != kEventAuxTestEnterpriseNumber) return kCcInvalidCommand;
  if (offset >= kAuxTextBytes) return kCcInvalidDataField;
  const auto copied =
      static_cast<uint8_t>(std::min<uint16_t>({static_cast<uint16_t>(kAuxTextBytes - offset), count, kAuxMaxCopy}));
  const auto left = static_cast<uint16_t>(kAuxTextBytes - offset - copied);
  ByteWriter out(respData, kAuxHeaderBytes + copied);
  out.Bytes(MsgData(*request).first(3))
      .U8(left == 0 ? 1 : 0)
      .U16Le(left)
      .Bytes({reinterpret_cast<const uint8_t*>(kAuxTestText) + offset, copied});
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
