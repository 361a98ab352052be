// The serial channel's instances: one per serial port, bound at start to the channel-table rows whose
// receive operation is this channel's, and the channel operations the framework calls on them.
#include "serial/serial_channel.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "hal/device_rows.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel_internal.h"
#include "serial/serial_config.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"

uint8_t G_u8SerInstCnt = 0;
uint8_t G_u8SerMemID = kSerNoMemoryId;

namespace {

std::array<uint8_t, kChannelCount> S_au8SerChannelIDToDevID = [] {
  std::array<uint8_t, kChannelCount> map{};
  map.fill(kSerNoDevice);
  return map;
}();
SerChannelInst* S_pSerChannelInst = nullptr;

uint32_t FirewallBytesOfPort(uint8_t port) {
  SerialPortInfo info{};
  return RawSerGetInfo(port, &info) == kRawOk ? FirewallQueryServiceMemSize() : 0;
}

uint32_t DriverBytesOfPort(uint8_t port) {
  SerialPortInfo info{};
  return RawSerGetInfo(port, &info) == kRawOk ? info.recordBytes : 0;
}

// Every row served by this channel's operations takes the next port; false when there are more rows than ports.
bool BindRows() {
  uint8_t next = 0;
  for (uint8_t row = 0; row < kChannelCount; ++row) {
    if (G_asChannelInfoTable[row].ops.ReceiveMsg != SerChannelReceiveMsg) continue;
    if (next >= G_u8SerInstCnt) {
      LOG_TRACE(kLogSyslog, kLogError, "%s", kTextUnspecifiedError);
      return false;
    }
    S_au8SerChannelIDToDevID.at(row) = next;
    S_pSerChannelInst[next].channelId = row;
    ++next;
  }
  return true;
}

void DisableSerialRows() {
  for (uint8_t row = 0; row < kChannelCount; ++row) {
    if (G_asChannelInfoTable[row].ops.SendMsg == SerChannelSendMsg) DisableChannel(row);
  }
}

}  // namespace

uint32_t CalcSerBufOutputSMMemSize(uint8_t memoryId) {
  G_u8SerMemID = memoryId;
  G_u8SerInstCnt = RawSerNumber();
  if (G_u8SerInstCnt == 0) return 0;
  uint32_t sum = 0;
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) {
    ChannelBufOutputSM sm{};
    sm.depth = kSerOutputDepth;
    sm.entrySize = kSerOutputEntryBytes;
    sum += sizeof(SerChannelInst) + DriverBytesOfPort(port) + FirewallBytesOfPort(port);
    sum += RoundUp4(sizeof(SerNVConfig)) + RoundUp4(CalcChannelBufOutputSMMemSize(&sm));
  }
  return RoundUp4(sum);
}

uint8_t SerChannelInit(void) {
  G_u8SerInstCnt = RawSerNumber();
  if (G_u8SerInstCnt == 0) {
    DisableSerialRows();
    return kSerOk;
  }
  SingleSessCtrlInit();
  S_au8SerChannelIDToDevID.fill(kSerNoDevice);
  S_pSerChannelInst = static_cast<SerChannelInst*>(
      MemAlloc(G_u8SerMemID, static_cast<uint32_t>(sizeof(SerChannelInst) * G_u8SerInstCnt)));
  if (S_pSerChannelInst == nullptr) return kSerFailed;
  std::fill_n(reinterpret_cast<uint8_t*>(S_pSerChannelInst), sizeof(SerChannelInst) * G_u8SerInstCnt, 0);
  // A port that no row of the channel table takes has no channel and is never started.
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) S_pSerChannelInst[port].channelId = kSerNoDevice;
  if (!BindRows()) return kSerFailed;
  if (SerNonVolatileConfigInit() != kSerOk) return kSerFailed;
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port)
    S_pSerChannelInst[port].config = GetSerNonVolatileConfigCache(port);
  SerMuxNodeInit();
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) SerInitSingleChannel(port);
  return SerRegisterPowerChange() ? kSerOk : kSerFailed;
}

void SerChannelReceiveMsg(uint8_t channelId) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || instance->modeOps.ReceiveMsg == nullptr) return;
  instance->modeOps.ReceiveMsg(channelId);
}

uint32_t SerChannelSendMsg(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || instance->muxPosition != kMuxPositionBmc) return kChannelDisabled;
  if (ChannelHandleSessionSlot(sessionSlot) != 0) return kChannelInvalidHandle;
  if ((instance->session.accessByte & kSerAccessModeMask) == kSerAccessModeDisabled) return kChannelDisabled;
  return ChannelBufOutputSMSendMsg(&instance->outputSM, channelId, sessionSlot, msg);
}

uint32_t SerChannelEncodeEntry(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg, uint8_t* entry) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || instance->modeOps.Encode == nullptr) return kSerNothingToSend;
  return instance->modeOps.Encode(channelId, sessionSlot, msg, reinterpret_cast<SerOutputEntry*>(entry));
}

uint32_t SerChannelTransmitEntry(uint8_t channelId, uint8_t* entry) {
  const SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  // The buffered output does not read the result: kSerFailed only says that nothing went out.
  if (instance == nullptr || instance->config == nullptr) return kSerFailed;
  const auto* output = reinterpret_cast<const SerOutputEntry*>(entry);
  // An entry made before a change of connection mode is not sent: the output's time-out releases it.
  if (output->mode != (instance->config->connectionMode & kSerModeMask)) return kSerFailed;
  const uint8_t count = std::min(output->count, kSerOutputMaxBytes);
  return RawSerMsgSend(SerChannelIDToDevID(channelId), count, output->bytes);
}

void SerChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return;
  // The output wants success, so the entry in flight is done and the next queued one goes out at once.
  ChannelBufOutputSMTransmitReport(&instance->outputSM, channelId, failed == 0 ? 1 : 0);
}

void SerChannelTimerExpiry(uint8_t channelId, uint8_t kind) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return;
  if (kind == kSerTimerOutput) ChannelBufOutputSMTransmitTimeOut(&instance->outputSM, channelId);
  if (kind == kSerTimerPing) SerPingImp(channelId);
}

SerChannelInst* SerGetInstanceByChannelID(uint8_t channelId) {
  return SerGetInstanceByDevID(SerChannelIDToDevID(channelId));
}

SerChannelInst* SerGetInstanceByDevID(uint8_t port) {
  if (S_pSerChannelInst == nullptr || port >= G_u8SerInstCnt) return nullptr;
  return &S_pSerChannelInst[port];
}

SerChannelInst* SerGetInstanceByTimerEventID(uint32_t eventBit) {
  if (eventBit == kNoPingEvent) return nullptr;
  for (uint8_t port = 0; port < G_u8SerInstCnt && S_pSerChannelInst != nullptr; ++port) {
    if (S_pSerChannelInst[port].pingEvent == eventBit) return &S_pSerChannelInst[port];
  }
  return nullptr;
}

uint8_t SerChannelIDToDevID(uint8_t channelId) {
  return channelId < kChannelCount ? S_au8SerChannelIDToDevID.at(channelId) : kSerNoDevice;
}

uint8_t SerDevIDToChannelID(uint8_t port) {
  const SerChannelInst* instance = SerGetInstanceByDevID(port);
  return instance == nullptr ? kSerNoDevice : instance->channelId;
}

uint16_t SerGetDevIDByInstance(const SerChannelInst* instance) {
  return static_cast<uint16_t>(instance - S_pSerChannelInst);
}

uint8_t SerialChannelNumber() { return RawSerNumber(); }

uint8_t GetSerChannelProtocolType(uint8_t channelId) {
  const SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || instance->config == nullptr) return kSerNoProtocol;
  if ((instance->config->connectionMode & kSerModeMask) == kSerModeTerminal) return kSerProtocolTerminal;
  return GetChannelProtocolType(channelId);
}

void OnSerChannelGetAuthTypeEnable(uint8_t channelId, uint8_t privilege, uint8_t* enables) {
  const SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (enables == nullptr) return;
  *enables = 0;
  if (instance == nullptr || instance->config == nullptr || privilege < 1 || privilege > kSerAuthTypeLevels) return;
  *enables = instance->config->authTypeEnables[privilege - 1];
}
