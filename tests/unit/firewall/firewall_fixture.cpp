// The test program's channel table and NVRAM, and the start of the OS layer and the channel framework before
// the first test.
#include "firewall_fixture.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <thread>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "firewall/firewall.h"
#include "ipmistack/storage.h"
#include "platform/device_table.h"
#include "storage/persistent_storage.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

ChannelLog g_channels;
NvramState g_nvram;

namespace {

constexpr uint16_t kNvramUnits = 64;  // 64-byte units: 4 KiB
constexpr uint16_t kRecordDataOffset = kPSHeaderBytes + kPSRecordHeaderBytes;

uint32_t Send(uint8_t, uint8_t, IPMIMsg* msg) {
  g_channels.sent.push_back(*msg);
  return 0;
}
uint32_t SendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }

// As the LAN channel narrows App command support: commands 37h-3Bh are its own.
uint32_t LanAccess(uint8_t, uint16_t code, void* in, void* out) {
  if (code != kDaCommandSupport) return kDataAccessNotHandled;
  std::array<uint8_t, 2> request{};
  std::memcpy(request.data(), in, request.size());
  g_channels.commandSupportRequests.push_back(request);
  if (g_channels.commandSupportResult != kDataAccessHandled) return g_channels.commandSupportResult;
  const uint8_t half = request[0];
  const uint8_t netFn = request[1];
  if (half != 0 || netFn != 0x06) return kDataAccessNotHandled;
  auto* mask = static_cast<uint8_t*>(out);
  std::memset(mask, 0xFF, 16);
  mask[6] = 0x7F;
  mask[7] = 0xF0;
  return kDataAccessHandled;
}

constexpr ChannelDriverOps kOps{nullptr, Send, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kLanOps{nullptr, Send, nullptr, nullptr, LanAccess};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

uint32_t NvramInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return 0; }
uint32_t NvramWrite(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  if (g_nvram.failWrites > 0) {
    --g_nvram.failWrites;
    return 1;
  }
  ++g_nvram.writes;
  std::copy(data, data + length, g_nvram.bytes.begin() + offset);
  return 0;
}
uint32_t NvramRead(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  std::copy(g_nvram.bytes.begin() + offset, g_nvram.bytes.begin() + offset + length, data);
  return 0;
}
uint32_t NvramInfo(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0;
  return 0;
}
const NVRAMDeviceIOAPI kNvram = {NvramInit, NvramWrite, NvramRead, NvramInfo, nullptr};
const DeviceTableEntry kDeviceRows[] = {{kNvramUnits, 0, 0, {.nvram = &kNvram}}};
std::array<uint16_t, kDeviceTableHeaderWords> MakeDeviceHeader() {
  std::array<uint16_t, kDeviceTableHeaderWords> header{};
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType3)] = 1;
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType3) + 1] = 0;
  return header;
}
const std::array<uint16_t, kDeviceTableHeaderWords> kDeviceHeader = MakeDeviceHeader();

const PSRegisterEntry kPSRows[] = {{RegisterFirewallSettingPSID, 1}, {nullptr, 0}};

// Bytes-only services: any address serves, so each sits one byte off a word boundary.
alignas(8) uint8_t g_serviceMemory[kChannelRows][184];

class FirewallEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RTOS_LogInit();
    _lx_ThreadInitialize();
    _lx_TimerInitialize();
    std::thread([] { _lx_thread_schedule(); }).detach();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    G_sIOTableHeaderVer3Ptr = kDeviceHeader.data();
    G_sIOTablePtr = kDeviceRows;
  }
};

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
    kUndefined,
    kUndefined,
    kUndefined,
    {"", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps},
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t channelId,
                    uint8_t privilege) {
  IPMIMsg msg{};
  msg.SrcChn = MakeSessionLessChannelHandle(channelId);
  msg.Priv = privilege;
  msg.RsA = 0x20;
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.RqA = 0x81;
  msg.RqSeqLUN = 0x04;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

void FirewallTest::SetUp() {
  g_channels = ChannelLog{};
  g_nvram = NvramState{};
  g_nvram.bytes.assign(kNvramUnits * 64u, 0);
}

void FirewallTest::TearDown() {
  Unregister();
  g_nvram.failWrites = 0;
  PSMgrReset();
}

void FirewallTest::Unregister() {
  for (uint8_t id = 0; id < kChannelCount; ++id) FirewallUnregisterService(id);
}

namespace {

// The storage's locks live as long as the process; a test that starts the controller again makes new ones.
uint32_t StartStorage() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  const uint32_t result = PSInitializeWith(kPSRows);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  return result;
}

}  // namespace

void FirewallTest::Start() {
  ASSERT_EQ(StartStorage(), 0u);
  PSRegistrationStatus status{};
  PSGetRegistrationStatus(&status);
  ASSERT_EQ(status.registered, 1);
  ASSERT_EQ(FirewallInit(), 0);
  for (uint8_t id = 0; id < kChannelRows; ++id) {
    std::memset(g_serviceMemory[id], 0xA5, sizeof g_serviceMemory[id]);
    ASSERT_EQ(FirewallRegisterService(id, g_serviceMemory[id] + 1), 1u);
  }
}

void FirewallTest::Restart() {
  Unregister();
  // The storage forgets its registrations only by invalidating every record; the bytes are what survive.
  const std::vector<uint8_t> kept = g_nvram.bytes;
  g_nvram.failWrites = 0;
  PSMgrReset();
  g_nvram.bytes = kept;
  Start();
}

uint16_t FirewallTest::RecordOffset() const { return kRecordDataOffset; }

FirewallTest::Response FirewallTest::Call(Handler handler, IPMIMsg request) {
  std::array<uint8_t, 256> data{};
  uint8_t length = 0xEE;
  const uint8_t cc = handler(&request, &length, data.data());
  return {cc, std::vector<uint8_t>(data.begin(), data.begin() + length)};
}
