// The test program's channel table, its recording operations, and the start of the OS layer and the channel
// framework before the first test.
#include "channel_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <span>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "support/channel_rows.h"
#include "support/os_layer.h"

OperationLog g_ops;
ChannelBufOutputSM g_serialOutput;
std::atomic<uint32_t> g_serialTimeOuts{0};

namespace {

// The operation runs under the channel's lock, so a try without waiting must fail.
bool LockHeld(uint8_t channelId) {
  if (LockChannel(channelId, 0) == kChannelNotLocked) return true;
  UnlockChannel(channelId);
  return false;
}

void Receive(uint8_t channelId) { g_ops.receives.push_back(channelId); }
uint32_t Send(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  g_ops.sends.push_back({channelId, slot, msg->CmdId, LockHeld(channelId)});
  return g_ops.sendResult;
}
// Distinct send operations, by which system interfaces name their requester.
uint32_t SendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }
uint32_t SendIpc(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }
uint32_t SendMbox(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }
void Report(uint8_t channelId, uint8_t failed) { g_ops.reports.emplace_back(channelId, failed); }
void Expiry(uint8_t channelId, uint8_t kind) { g_ops.expiries.emplace_back(channelId, kind); }
uint32_t RowAccess(uint8_t channelId, uint16_t code, void*, void*) {
  g_ops.rowAccesses.emplace_back(channelId, code);
  return g_ops.rowAccessResult;
}

// Row 1 sends through its buffered output, as the serial and IPMB channels do.
uint32_t BufferedSend(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  const uint8_t handle = MakeSessionLessChannelHandle(channelId) | slot;
  return ChannelBufOutputSMSendMsg(&g_serialOutput, channelId, handle, msg);
}
void BufferedReport(uint8_t channelId, uint8_t failed) {
  ChannelBufOutputSMTransmitReport(&g_serialOutput, channelId, failed == 0 ? 1 : 0);
}
void BufferedExpiry(uint8_t channelId, uint8_t kind) {
  if (kind != kChannelTimerBufferedOutput) return;
  ++g_serialTimeOuts;
  ChannelBufOutputSMTransmitTimeOut(&g_serialOutput, channelId);
}

constexpr ChannelDriverOps kIpmbOps{Receive, Send, Report, Expiry, RowAccess};
constexpr ChannelDriverOps kSerialOps{Receive, BufferedSend, BufferedReport, BufferedExpiry, RowAccess};
constexpr ChannelDriverOps kKcsOps{Receive, SendKcs, nullptr, nullptr, RowAccess};
constexpr ChannelDriverOps kLanOps{nullptr, Send, nullptr, nullptr, RowAccess};
constexpr ChannelDriverOps kMboxOps{Receive, SendMbox, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kIpcOps{Receive, SendIpc, nullptr, nullptr, nullptr};

constexpr std::array<SystemInterfaceRequester, 3> kRequesters{{
    {SendKcs, "IPMIKCS"},
    {SendIpc, "IPMIVKCS"},
    {SendMbox, "IPMIMBOX"},
}};

class ChannelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ChannelEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kIpmbOps},
    {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 5, 500, kSerialOps},
    {"KCS-SMM", kChannelExists, 0x08, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    {"MBOX", kChannelExists, 0x0C, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kMboxOps},
    {"LAN-USB", kChannelExists, 0x09, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 5, 2000, kLanOps},
    {"IPC", kChannelExists, 0x03, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kIpcOps},
    {"KCS-HOST", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    {"KCS-04", kChannelExists, 0x04, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    {"LAN-07", kChannelExists, 0x07, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 3, 1000, kLanOps},
    {"LAN-0A", kChannelExists, 0x0A, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    {"LAN-0B", kChannelExists, 0x0B, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 3, 1000, kLanOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

void ResetOperationLog() { g_ops = OperationLog{}; }
