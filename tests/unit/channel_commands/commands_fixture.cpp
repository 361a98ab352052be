// The test program's channel table, the stand-in services behind it, and the start of the OS layer and the
// channel framework before the first test.
#include "commands_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <utility>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "support/channel_rows.h"
#include "support/os_layer.h"

ServiceLog g_services;

void ResetServices(Service answer) {
  g_services.asked.clear();
  g_services.answer = std::move(answer);
}

namespace {

uint32_t Answer(uint8_t who, uint16_t code, void* in, void* out, bool byRow) {
  g_services.asked.push_back({who, code, byRow});
  return g_services.answer ? g_services.answer(code, in, out) : kDataAccessNotHandled;
}
// Rows, like the LAN and serial ones, answer none of the user codes.
uint32_t RowAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  if (code >= kDaSetUserAccess) return kDataAccessNotHandled;
  return Answer(channelId, code, in, out, true);
}
uint32_t ChainAccess(uint8_t who, uint16_t code, void* in, void* out, uint32_t) {
  return Answer(who, code, in, out, false);
}
uint32_t Send(uint8_t, uint8_t, IPMIMsg*) { return 0; }

constexpr ChannelDriverOps kRowOps{nullptr, Send, nullptr, nullptr, RowAccess};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{Send, "IPMIKCS"}}};

ChannelDataAccessNode g_sessionNode{ChainAccess, nullptr};
ChannelDataAccessNode g_userNode{ChainAccess, nullptr};

class CommandsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    RegisterChannelDataAccessHandler(0x100, &g_sessionNode);
    RegisterChannelDataAccessHandler(0x200, &g_userNode);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CommandsEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kRowOps},
    kUndefinedChannel,
    {"Serial", kChannelExists, kSerialNumber, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 0, 0, 0, 0, kRowOps},
    {"LAN-01", kChannelExists, kLanNumber, kProtocolIpmb, kMediumLan, kMultiSession, {0x01, 0x02}, 4, 16, 5, 2000, kRowOps},
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    {"KCS-HOST", kChannelExists, kKcsNumber, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRowOps},
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kChannelTableEnd,
};
// clang-format on
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};
