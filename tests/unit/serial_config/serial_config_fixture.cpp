// The board of the serial configuration's tests and its start.
#include "serial_config_fixture.h"

#include <algorithm>

#include "firewall/firewall.h"
#include "ipmistack/entry.h"
#include "ipmistack/firewall.h"
#include "ipmistack/serial.h"
#include "ipmistack/storage.h"
#include "serial/serial_mux.h"
#include "storage/persistent_storage.h"
#include "support/controller_start.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"

// Plays a board with one NVRAM and kPorts UARTs, and drives the configuration code on it. The
// environment publishes the device table and starts the services once; before each test the
// fixture wipes the NVRAM, resets g_uart and boots the configuration again. UART operations leave
// a text record in g_uart, which also supplies the results and port properties a test chooses. Set
// and Get then call the channel's handlers directly, without the command layer.
UartDouble g_uart;

namespace {

constexpr uint16_t kNvramUnits = 64;

// An entry reads name, port, value in decimal: Record("baud", 1, 7) adds "baud 1 7". Tests compare
// these strings, so the format must stay as it is.
void Record(const char* what, uint8_t port, uint32_t value) {
  g_uart.calls.push_back(std::string(what) + " " + std::to_string(port) + " " + std::to_string(value));
}
uint32_t Recorded(const char* what, uint8_t port, uint32_t value) {
  Record(what, port, value);
  return 0;
}

uint32_t GetInfo(const DeviceTableEntry*, uint8_t port, SerialPortInfo* info) {
  info->flowControl = g_uart.flowControl[port];
  info->multiplexable = g_uart.multiplexable[port];
  return 0;
}
uint32_t Enable(const DeviceTableEntry*, uint8_t port) {
  Record("enable", port, 0);
  return 0;
}
uint32_t Disable(const DeviceTableEntry*, uint8_t port) {
  Record("disable", port, 0);
  return 0;
}
uint32_t SetParam51Mux(const DeviceTableEntry*, uint8_t port, uint32_t first, uint32_t second) {
  // Both values share one number: 1 and 2 give 1 << 4 | 2, recorded as 18. The second must stay
  // below 16 or it runs into the first.
  Record("param51", port, first << 4 | second);
  return g_uart.param51Result;
}

UARTDeviceIOAPI MakeUart() {
  UARTDeviceIOAPI api{};
  api.GetInfo = GetInfo;
  api.Enable = Enable;
  api.Disable = Disable;
  api.SetBaudRate = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("baud", port, v); };
  api.SetFlowControl = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("flow", port, v); };
  api.SetLineEdit = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("line-edit", port, v); };
  api.SetDelCtrl = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("del-ctrl", port, v); };
  api.SetEcho = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("echo", port, v); };
  api.SetOutputNewline = [](const DeviceTableEntry*, uint8_t port, uint32_t v) {
    return Recorded("out-newline", port, v);
  };
  api.SetInputNewline = [](const DeviceTableEntry*, uint8_t port, uint32_t v) {
    return Recorded("in-newline", port, v);
  };
  api.SetEMSDetect = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("ems", port, v); };
  api.SetMode = [](const DeviceTableEntry*, uint8_t port, uint32_t v) {
    Record("mode", port, v);
    return g_uart.setModeResult;
  };
  api.Init = [](const DeviceTableEntry*, uint8_t, LxEventFlags*, uint32_t, uint32_t, uint8_t*) { return 0u; };
  api.SetParam51Mux = SetParam51Mux;
  api.MsgGet = [](const DeviceTableEntry*, uint8_t, uint16_t* length, uint8_t* buffer) {
    *length = static_cast<uint16_t>(g_uart.line.size());
    std::copy(g_uart.line.begin(), g_uart.line.end(), buffer);
    // A line is handed over once; the next read gets length 0 until the test sets another.
    g_uart.line.clear();
    return 0u;
  };
  api.MsgSend = [](const DeviceTableEntry*, uint8_t, uint16_t length, const uint8_t* data) {
    // Built from a pointer range, so zero bytes inside a message are kept.
    g_uart.sent.emplace_back(data, data + length);
    return 0u;
  };
  api.SetMux = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("mux", port, v); };
  api.SetMuxInternal = [](const DeviceTableEntry*, uint8_t port, uint32_t v) {
    return Recorded("mux-record", port, v);
  };
  api.SetRoutingMux = [](const DeviceTableEntry*, uint8_t port, uint32_t v) { return Recorded("routing", port, v); };
  return api;
}
const UARTDeviceIOAPI kUart = MakeUart();

const PSRegisterEntry kRows[] = {{RegisterSerConfigPSID, 1}, {RegisterFirewallSettingPSID, 1}, {nullptr, 0}};

// Kept for the life of the program: the serial channel and the mux service hold on to the rows.
DeviceTableHeader g_header{};
std::array<DeviceTableEntry, 1 + kPorts> g_rows{};

void UseBoard() {
  g_rows = {MemoryNvramRow(kNvramUnits), DeviceTableEntry{0, 0, 1, {.uart = &kUart}},
            DeviceTableEntry{1, 0, 1, {.uart = &kUart}}};
  // Each device class has a pair here: how many rows, then the index of its first row. NVRAM has
  // one row at 0 and the serial ports start at 1, so port 1 is row 2 of g_rows.
  g_header[static_cast<uint16_t>(DeviceClass::kNVRAMType3)] = 1;
  g_header[static_cast<uint16_t>(DeviceClass::kNVRAMType3) + 1] = 0;
  g_header[static_cast<uint16_t>(DeviceClass::kSerial)] = kPorts;
  g_header[static_cast<uint16_t>(DeviceClass::kSerial) + 1] = 1;
  G_sIOTableHeaderVer3Ptr = g_header.data();
  G_sIOTablePtr = g_rows.data();
}

void WipeNvram() {
  // Replaces the whole object, so settings such as failWrites go back to their defaults along with
  // the contents.
  g_memoryNvram = MemoryNvram{};
  g_memoryNvram.bytes.assign(kNvramUnits * size_t{kNvramUnitBytes}, 0);
}

// The start the serial channel gets on a board: storage, the mux service, then the channel.
class Environment : public ::testing::Environment {
 public:
  // The order matters: the board and its blank NVRAM must be in place before storage starts on
  // them, and storage before the services that follow.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    UseBoard();
    WipeNvram();
    ASSERT_EQ(StartStorageWith(kRows), 0u);
    ASSERT_EQ(FirewallInit(), 0);
    ASSERT_EQ(WithoutLeakCheck([] { return SerialMuxInit(); }), 0u);
    ASSERT_EQ(WithoutLeakCheck([] { return SerChannelInit(); }), 0u);
    ASSERT_EQ(MuxPositionInit(), 0u);
  }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

void SerialConfig::SetUp() {
  WipeNvram();
  g_uart = UartDouble{};
  ASSERT_NO_FATAL_FAILURE(Boot());
}

void SerialConfig::TearDown() { g_memoryNvram.failWrites = 0; }

// Does not wipe the NVRAM, so a test that calls it again sees what a restart makes of the stored
// settings.
void SerialConfig::Boot() {
  ASSERT_EQ(PSInitializeWith(kRows), 0u);
  ASSERT_EQ(SerNonVolatileConfigInit(), 0u);
  // What a start of the channel sets from the record; the record itself is the one the channel points to.
  for (uint8_t port = 0; port < kPorts; ++port) {
    SerChannelInst& instance = *SerGetInstanceByDevID(port);
    // Compares addresses, not contents: the channel must use the cached record itself, or changes
    // made through the cache would not reach it.
    ASSERT_EQ(instance.config, GetSerNonVolatileConfigCache(port));
    instance.setInProgress = 0;
    instance.muxPosition = kMuxPositionBmc;
    SerCmdInitTerminalVolatileConfig(&instance, 2, instance.config->terminalConfig);
  }
  // Comes last so that a test finds only the UART calls it caused itself, not those of the start.
  g_uart.calls.clear();
}

uint8_t SerialConfig::Set(uint8_t port, uint8_t parameter, std::vector<uint8_t> data) {
  SerConfigSetRequest request{.channelId = Instance(port)->channelId,
                              .parameter = parameter,
                              .length = static_cast<uint8_t>(data.size()),
                              .data = {}};
  std::copy(data.begin(), data.end(), request.data);
  // The 0xEE is there to be overwritten; if it comes back, the handler gave no completion code.
  SerConfigSetResponse response{.completionCode = 0xEE};
  OnSerCmdSetSerConfig(Instance(port), &request, &response);
  return response.completionCode;
}

std::pair<uint8_t, std::vector<uint8_t>> SerialConfig::Get(uint8_t port, uint8_t parameter, uint8_t set,
                                                           uint8_t block) {
  const SerConfigGetRequest request{.channelId = Instance(port)->channelId,
                                    .reserved = 0,
                                    .parameter = parameter,
                                    .setSelector = set,
                                    .blockSelector = block};
  SerConfigGetResponse response{};
  OnSerCmdGetSerConfig(Instance(port), &request, &response);
  EXPECT_EQ(response.revision, kSerParamRevision);
  // Only the first response.length bytes are returned, so a comparison also checks the length.
  return {response.completionCode, std::vector<uint8_t>(response.data, response.data + response.length)};
}

// Completion codes are dropped and the order is that of the list, so index 5 holds parameter 6.
// Equal snapshots before and after a refused request show that none of these parameters changed.
std::vector<std::vector<uint8_t>> SerialConfig::Snapshot(uint8_t port) {
  std::vector<std::vector<uint8_t>> all;
  for (uint8_t parameter : {0, 1, 2, 3, 4, 6, 7, 8, 29, 50, 51, 54}) all.push_back(Get(port, parameter).second);
  return all;
}
