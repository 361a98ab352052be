// The test program's channel table, and the start of the OS layer, the channel framework and the NVRAM in
// memory before the first test; each test starts the storage and the firewall over it.
#include "firewall_fixture.h"

#include <cstring>
#include <span>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "firewall/firewall.h"
#include "ipmistack/storage.h"
#include "storage/persistent_storage.h"
#include "support/channel_rows.h"
#include "support/firewall_storage.h"
#include "support/os_layer.h"
#include "support/request_message.h"

// Gives the firewall tests a platform in memory: a channel table whose drivers only log what they
// are asked to do, and an NVRAM kept as a vector of bytes. The OS layer and channel framework
// start once for the process, while storage, firewall and services start per test. SetUp clears
// the log and the NVRAM, Start brings the layers up from the storage to the services, and TearDown
// unregisters the services and resets the storage. Restart goes through Start again over the same
// bytes.
ChannelLog g_channels;

namespace {

constexpr uint16_t kNvramUnits = 64;  // 64-byte units: 4 KiB
// Right only for the first record in the NVRAM, whose data follows the storage header and its own
// record header.
constexpr uint16_t kRecordDataOffset = kPSHeaderBytes + kPSRecordHeaderBytes;

uint32_t Send(uint8_t, uint8_t, IPMIMsg* msg) {
  g_channels.sent.push_back(*msg);
  return 0;
}
// Does the same as Send under an address of its own, which kRequesters lists; rows that use kOps
// keep the other address.
uint32_t SendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }

// As the LAN channel narrows App command support: commands 37h-3Bh are its own.
uint32_t LanAccess(uint8_t, uint16_t code, void* in, void* out) {
  if (code != kDaCommandSupport) return kDataAccessNotHandled;
  std::array<uint8_t, 2> request{};
  std::memcpy(request.data(), in, request.size());
  // Logged before a forced result can return, so a test sees the query even when the driver then
  // fails it.
  g_channels.commandSupportRequests.push_back(request);
  if (g_channels.commandSupportResult != kDataAccessHandled) return g_channels.commandSupportResult;
  const uint8_t half = request[0];
  const uint8_t netFn = request[1];
  if (half != 0 || netFn != 0x06) return kDataAccessNotHandled;
  auto* mask = static_cast<uint8_t*>(out);
  // A set bit means not supported, so the mask starts with nothing offered. 0x7F then clears bit 7
  // for 37h, and 0xF0 clears bits 0 to 3 for 38h-3Bh. The caller's buffer must hold 16 bytes, one
  // half of the command range.
  std::memset(mask, 0xFF, 16);
  mask[6] = 0x7F;
  mask[7] = 0xF0;
  return kDataAccessHandled;
}

constexpr ChannelDriverOps kOps{nullptr, Send, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kLanOps{nullptr, Send, nullptr, nullptr, LanAccess};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

// Bytes-only services: any address serves, so each sits one byte off a word boundary.
alignas(8) uint8_t g_serviceMemory[kChannelRows][184];

class FirewallEnvironment : public ::testing::Environment {
 public:
  // Runs once, before the first test, so whatever a test changes has to be reset by FirewallTest
  // instead.
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    UseMemoryNvram(kNvramUnits);
  }
};

// Registered during static initialisation, before the tests run. Google Test owns the environment
// and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FirewallEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kOps},
    {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 5, 500, kOps},
    {"KCS-SMM", kChannelExists, 0x08, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    {"MBOX", kChannelExists, 0x0C, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps},
    {"LAN-USB", kChannelExists, 0x09, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 5, 2000, kLanOps},
    {"IPC", kChannelExists, 0x03, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps},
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

IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t channelId,
                    uint8_t privilege) {
  return RequestFrom(MakeSessionLessChannelHandle(channelId), privilege, netFn, cmd, data);
}

void FirewallTest::SetUp() {
  g_channels = ChannelLog{};
  g_nvram = MemoryNvram{};
  // Sizes the image anew for every test: 64 units of 64 bytes make 4096 zero bytes.
  g_nvram.bytes.assign(kNvramUnits * size_t{kNvramUnitBytes}, 0);
}

void FirewallTest::TearDown() {
  Unregister();
  // Write failures a test asked for are switched off first, because PSMgrReset invalidates the
  // records and has to write to do so.
  g_nvram.failWrites = 0;
  PSMgrReset();
}

void FirewallTest::Unregister() {
  // Covers all kChannelCount slots, whether or not Start registered them, so a test that never
  // called Start is cleaned up too.
  for (uint8_t id = 0; id < kChannelCount; ++id) FirewallUnregisterService(id);
}

namespace {

// The storage's locks live as long as the process; a test that starts the controller again makes new ones.
uint32_t StartStorage() { return StartStorageWithFirewallRecord(); }

}  // namespace

void FirewallTest::Start() {
  ASSERT_EQ(StartStorage(), 0u);
  PSRegistrationStatus status{};
  PSGetRegistrationStatus(&status);
  // The firewall's record must be the one registration in the storage before FirewallInit runs
  // over it.
  ASSERT_EQ(status.registered, 1);
  ASSERT_EQ(FirewallInit(), 0);
  for (uint8_t id = 0; id < kChannelRows; ++id) {
    // The fill keeps the firewall from finding zeroed memory by chance, so it has to set up what
    // it relies on.
    std::memset(g_serviceMemory[id], 0xA5, sizeof g_serviceMemory[id]);
    // The offset of 1 makes the address odd and leaves 183 of the row's 184 bytes to the service.
    ASSERT_EQ(FirewallRegisterService(id, g_serviceMemory[id] + 1), 1u);
  }
}

void FirewallTest::Restart() {
  Unregister();
  // The storage forgets its registrations only by invalidating every record; the bytes are what survive.
  const std::vector<uint8_t> kept = g_nvram.bytes;
  g_nvram.failWrites = 0;
  PSMgrReset();
  // Put back after PSMgrReset has invalidated the records in it and before Start reads it.
  g_nvram.bytes = kept;
  Start();
}

uint16_t FirewallTest::RecordOffset() const { return kRecordDataOffset; }

FirewallTest::Response FirewallTest::Call(Handler handler, IPMIMsg request) {
  std::array<uint8_t, 256> data{};
  // A handler that sets no length would return 238 bytes, which stays inside the buffer of 256 and
  // stands out against the short answers the tests expect.
  uint8_t length = 0xEE;
  const uint8_t cc = handler(&request, &length, data.data());
  return {cc, std::vector<uint8_t>(data.begin(), data.begin() + length)};
}
