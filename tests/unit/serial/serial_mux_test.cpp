// The serial port mux service over a device table of the test's own: the mux ports it finds, the checks of a
// switch, the services' vetoes and notifications, and the hardware calls of each kind of port.
#include "serial/serial_mux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/os_layer.h"
#include "support/test_device_table.h"

namespace {

std::vector<std::string> g_hardware;
uint8_t g_multiplexable[4] = {1, 1, 0, 1};
uint32_t g_serSetMuxResult = 0;
uint8_t g_solSharedPort = 0xFF;
uint32_t g_solInfoResult = 0;

void Record(const char* what, uint8_t port, int value = -1) {
  std::string entry = std::string(what) + " " + std::to_string(port);
  if (value >= 0) entry += " " + std::to_string(value);
  g_hardware.push_back(entry);
}

uint32_t SerGetInfo(const DeviceTableEntry*, uint8_t port, SerialPortInfo* info) {
  info->multiplexable = g_multiplexable[port];
  return 0;
}
uint32_t SerEnable(const DeviceTableEntry*, uint8_t port) {
  Record("ser-enable", port);
  return 0;
}
uint32_t SerDisable(const DeviceTableEntry*, uint8_t port) {
  Record("ser-disable", port);
  return 0;
}
uint32_t SerSetMux(const DeviceTableEntry*, uint8_t port, uint32_t position) {
  Record("ser-mux", port, static_cast<int>(position));
  return g_serSetMuxResult;
}
UARTDeviceIOAPI MakeUart() {
  UARTDeviceIOAPI api{};
  api.GetInfo = SerGetInfo;
  api.Enable = SerEnable;
  api.Disable = SerDisable;
  api.SetMux = SerSetMux;
  return api;
}
const UARTDeviceIOAPI kUart = MakeUart();

uint32_t SolGetInfo(const DeviceTableEntry*, uint8_t, SOLPortInfo* info) {
  info->sharingMuxPort = g_solSharedPort;
  return g_solInfoResult;
}
uint32_t SolDisable(const DeviceTableEntry*, uint8_t port) {
  Record("sol-disable", port);
  return 0;
}
uint32_t SolSetMux(const DeviceTableEntry*, uint8_t port, uint32_t position) {
  Record("sol-mux", port, static_cast<int>(position));
  return 0;
}
SOLDeviceIOAPI MakeSol() {
  SOLDeviceIOAPI api{};
  api.GetInfo = SolGetInfo;
  api.Disable = SolDisable;
  api.SetMux = SolSetMux;
  return api;
}
const SOLDeviceIOAPI kSol = MakeSol();

// Two services that record what they were asked and told; each may be set to veto.
struct Call {
  uint32_t operation;
  uint8_t port;
  uint8_t position;
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_callsA;
std::vector<Call> g_callsB;
uint32_t g_answerB = 0;
uint32_t ServiceA(uint32_t operation, uint8_t* info, uint32_t*) {
  g_callsA.push_back({operation, info[0], info[1]});
  return 0;
}
uint32_t ServiceB(uint32_t operation, uint8_t* info, uint32_t*) {
  g_callsB.push_back({operation, info[0], info[1]});
  return g_answerB;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { StartOsLayerWithTicks(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

DeviceTableEntry UartRow(uint8_t port) { return {port, 0, 1, {.uart = &kUart}}; }
DeviceTableEntry SolRow() { return {0, 0, 0xFF, {.sol = &kSol}}; }

// A board with serial ports and one SOL device; solShared FFh gives SOL a UART of its own.
class SerialMux : public ::testing::Test {
 protected:
  void Start(uint8_t serialPorts, uint8_t solShared) {
    std::vector<DeviceTableEntry> rows;
    for (uint8_t port = 0; port < serialPorts; ++port) rows.push_back(UartRow(port));
    table_ = std::make_unique<TestDeviceTable>(
        std::initializer_list<TestDeviceTable::Class>{{DeviceClass::kSerial, rows}, {DeviceClass::kSOL, {SolRow()}}});
    g_solSharedPort = solShared;
    ASSERT_EQ(SerialMuxInit(), 0u);
  }
  void RegisterBoth(uint8_t muxPort) {
    ASSERT_EQ(SerialMuxServiceRegister(muxPort, &nodeA_, &handleA_), kMuxOk);
    ASSERT_EQ(SerialMuxServiceRegister(muxPort, &nodeB_, &handleB_), kMuxOk);
  }
  uint8_t Query(uint8_t muxPort) {
    uint8_t position = 0x55;
    EXPECT_EQ(SerialMuxSetMuxPosition(handleA_, muxPort, kMuxOpQuery, &position), kMuxOk);
    return position;
  }
  void SetUp() override {
    g_hardware.clear();
    g_callsA.clear();
    g_callsB.clear();
    g_answerB = 0;
    g_serSetMuxResult = 0;
    g_solInfoResult = 0;
  }

  std::unique_ptr<TestDeviceTable> table_;
  SerialMuxServiceNode nodeA_{ServiceA, nullptr};
  SerialMuxServiceNode nodeB_{ServiceB, nullptr};
  SerialMuxHandle handleA_ = 0;
  SerialMuxHandle handleB_ = 0;
};

TEST_F(SerialMux, ABoardWithoutPortsRefusesEveryCall) {
  g_solInfoResult = 1;  // no SOL device either: SOL counts as sharing port 0, which does not exist
  Start(0, 0);
  EXPECT_EQ(SerialMuxServiceRegister(0, &nodeA_, &handleA_), kMuxRefused);
  uint8_t position = kMuxPositionBmc;
  EXPECT_EQ(SerialMuxSetMuxPosition(0, 0, kMuxOpQuery, &position), kMuxRefused);
  EXPECT_EQ(SerialMuxSetMuxPositionInternal(0, kMuxPositionBmc), kMuxRefused);
}

TEST_F(SerialMux, SolsOwnUartIsTheLastPortAndStartsAtTheSystem) {
  Start(1, 0xFF);
  RegisterBoth(0);
  EXPECT_EQ(Query(0), kMuxPositionNotSet);
  EXPECT_EQ(Query(1), kMuxPositionSystem);
  EXPECT_EQ(Query(kMuxLastPort), kMuxPositionSystem);
  uint8_t position = 0;
  EXPECT_EQ(SerialMuxSetMuxPosition(0, 2, kMuxOpQuery, &position), kMuxRefused);
}

TEST_F(SerialMux, RefusedRequestsReturnThePresentPosition) {
  g_multiplexable[1] = 0;
  Start(2, 0xFF);  // mux ports 0 and 1 serial (1 without a switchable mux), 2 SOL's
  ASSERT_EQ(SerialMuxServiceRegister(0, &nodeB_, &handleB_), kMuxOk);
  ASSERT_EQ(SerialMuxSetMuxPositionInternal(0, kMuxPositionBmc), kMuxOk);
  ASSERT_EQ(SerialMuxSetMuxPositionInternal(1, kMuxPositionBmc), kMuxOk);
  struct Case {
    uint8_t port;
    uint32_t operation;
    uint8_t position;
    uint32_t result;
  };
  const Case cases[] = {
      {0, kMuxOpRequest, kMuxPositionSol, kMuxRefused},     // the port does not carry SOL
      {0, kMuxOpForce, kMuxPositionSol, kMuxRefused},       // only a request may go to SOL
      {0, 5, kMuxPositionSystem, kMuxRefused},              // no such operation
      {0, kMuxOpRequest, 3, kMuxRefused},                   // no such position
      {1, kMuxOpRequest, kMuxPositionSystem, kMuxRefused},  // no switchable mux
      {1, kMuxOpForce, kMuxPositionSystem, kMuxRefused},
  };
  for (const Case& c : cases) {
    uint8_t position = c.position;
    EXPECT_EQ(SerialMuxSetMuxPosition(0, c.port, c.operation, &position), c.result) << int(c.operation);
    EXPECT_EQ(position, kMuxPositionBmc) << int(c.operation);
  }
  EXPECT_TRUE(g_callsB.empty());
  EXPECT_TRUE(g_hardware.empty());
  g_multiplexable[1] = 1;
}

TEST_F(SerialMux, APortWithoutServicesIsNotSwitched) {
  Start(1, 0xFF);
  uint8_t position = kMuxPositionBmc;
  EXPECT_EQ(SerialMuxSetMuxPosition(0, 0, kMuxOpRequest, &position), kMuxNoService);
  EXPECT_EQ(position, kMuxPositionNotSet);
  EXPECT_TRUE(g_hardware.empty());
}

TEST_F(SerialMux, ASwitchAsksTheOthersSwitchesAndTellsThem) {
  Start(1, 0xFF);
  RegisterBoth(0);
  uint8_t position = kMuxPositionBmc;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleA_, 0, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(position, kMuxPositionBmc);
  EXPECT_EQ(Query(0), kMuxPositionBmc);
  // SOL has a UART of its own: switching the serial port leaves it alone.
  EXPECT_EQ(g_hardware, (std::vector<std::string>{"ser-disable 0", "ser-mux 0 1", "ser-enable 0"}));
  EXPECT_TRUE(g_callsA.empty());  // never asked about its own change
  EXPECT_EQ(g_callsB, (std::vector<Call>{{kMuxOpRequest, 0, 1}, {kMuxOpRequest | kMuxOpNotify, 0, 1}}));
}

TEST_F(SerialMux, AVetoKeepsThePositionAndTheHardware) {
  Start(1, 0xFF);
  RegisterBoth(0);
  ASSERT_EQ(SerialMuxSetMuxPositionInternal(0, kMuxPositionBmc), kMuxOk);
  g_answerB = 1;
  for (uint32_t operation : {kMuxOpRequest, kMuxOpForce, kMuxOpBlock}) {
    uint8_t position = kMuxPositionSystem;
    EXPECT_EQ(SerialMuxSetMuxPosition(handleA_, 0, operation, &position), kMuxVetoed);
    EXPECT_EQ(position, kMuxPositionBmc);
  }
  EXPECT_EQ(g_callsB.size(), 3u);
  EXPECT_TRUE(g_hardware.empty());
}

TEST_F(SerialMux, BlockAndAllowAreAskedButNeverSwitch) {
  Start(1, 0xFF);
  RegisterBoth(0);
  ASSERT_EQ(SerialMuxSetMuxPositionInternal(0, kMuxPositionBmc), kMuxOk);
  for (uint32_t operation : {kMuxOpBlock, kMuxOpAllow}) {
    uint8_t position = kMuxPositionSystem;
    EXPECT_EQ(SerialMuxSetMuxPosition(handleA_, 0, operation, &position), kMuxOk);
    EXPECT_EQ(position, kMuxPositionBmc);
  }
  EXPECT_EQ(g_callsB, (std::vector<Call>{{kMuxOpBlock, 0, 0}, {kMuxOpAllow, 0, 0}}));
  EXPECT_TRUE(g_hardware.empty());
}

TEST_F(SerialMux, AFailedHardwareSwitchIsReportedAndNotStored) {
  Start(1, 0xFF);
  RegisterBoth(0);
  g_serSetMuxResult = 1;
  uint8_t position = kMuxPositionBmc;
  EXPECT_EQ(SerialMuxSetMuxPosition(handleA_, 0, kMuxOpForce, &position), kMuxSwitchFailed);
  EXPECT_EQ(position, kMuxPositionNotSet);
  EXPECT_EQ(Query(0), kMuxPositionNotSet);
  EXPECT_EQ(g_callsB, (std::vector<Call>{{kMuxOpForce, 0, 1}}));  // asked, never told
}

TEST_F(SerialMux, SolsOwnUartSwitchesOnlySolsMux) {
  Start(1, 0xFF);
  ASSERT_EQ(SerialMuxServiceRegister(0, &nodeA_, &handleA_), kMuxOk);
  ASSERT_EQ(SerialMuxServiceRegister(kMuxLastPort, &nodeB_, &handleB_), kMuxOk);
  uint8_t position = kMuxPositionSol;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleB_, kMuxLastPort, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(position, kMuxPositionSol);
  position = kMuxPositionSystem;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleB_, kMuxLastPort, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(g_hardware, (std::vector<std::string>{"sol-disable 0", "sol-mux 0 2", "sol-disable 0", "sol-mux 0 0"}));
  EXPECT_TRUE(g_callsA.empty());  // the serial channel's port was never touched
}

TEST_F(SerialMux, ASharedPortHandsTheLineToSolAndBack) {
  Start(1, 0);
  RegisterBoth(0);
  uint8_t position = kMuxPositionSol;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleB_, 0, kMuxOpRequest, &position), kMuxOk);
  position = kMuxPositionBmc;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleB_, 0, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(g_hardware, (std::vector<std::string>{"ser-disable 0", "sol-disable 0", "sol-mux 0 2", "ser-disable 0",
                                                  "sol-disable 0", "ser-mux 0 1", "ser-enable 0"}));
  EXPECT_EQ(g_callsA, (std::vector<Call>{{kMuxOpRequest, 0, 2},
                                         {kMuxOpRequest | kMuxOpNotify, 0, 2},
                                         {kMuxOpRequest, 0, 1},
                                         {kMuxOpRequest | kMuxOpNotify, 0, 1}}));
}

TEST_F(SerialMux, RecordingAPositionAsksAndSwitchesNothing) {
  Start(1, 0xFF);
  RegisterBoth(0);
  ASSERT_EQ(SerialMuxSetMuxPositionInternal(0, kMuxPositionSystem), kMuxOk);
  EXPECT_EQ(Query(0), kMuxPositionSystem);
  EXPECT_EQ(SerialMuxSetMuxPositionInternal(kMuxMaxPorts, kMuxPositionSystem), kMuxRefused);
  EXPECT_TRUE(g_callsB.empty());
  EXPECT_TRUE(g_hardware.empty());
}

TEST_F(SerialMux, ANodeJoinsOneListOnly) {
  Start(2, 0xFF);
  ASSERT_EQ(SerialMuxServiceRegister(0, &nodeA_, &handleA_), kMuxOk);
  EXPECT_EQ(handleA_, reinterpret_cast<SerialMuxHandle>(&ServiceA));
  EXPECT_EQ(SerialMuxServiceRegister(0, &nodeA_, &handleA_), kMuxOk);
  EXPECT_EQ(SerialMuxServiceRegister(1, &nodeA_, &handleA_), kMuxRefused);
  SerialMuxServiceNode empty{nullptr, nullptr};
  EXPECT_EQ(SerialMuxServiceRegister(0, &empty, &handleB_), kMuxRefused);
  EXPECT_EQ(SerialMuxServiceRegister(3, &nodeB_, &handleB_), kMuxRefused);
  // Registered once, asked once.
  ASSERT_EQ(SerialMuxServiceRegister(0, &nodeB_, &handleB_), kMuxOk);
  uint8_t position = kMuxPositionBmc;
  ASSERT_EQ(SerialMuxSetMuxPosition(handleB_, 0, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(g_callsA.size(), 2u);
}

}  // namespace
