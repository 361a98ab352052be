// The UART and UART-SOL drivers on the board's pseudo-terminals: frames and lines from the line, bytes to
// it, packets of the host's output for SOL and the console's characters back, the transmit ring under
// concurrent use, and one UART shared by the serial channel and SOL.
#include "ipmistack/uart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "platform/host_application.h"
#include "serial/serial_mux.h"
#include "serial/uart.h"
#include "services/uart_hardware.h"
#include "sol/uart_sol.h"
#include "support/os_layer.h"
#include "support/test_device_table.h"
#include "uart_line.h"

namespace {

constexpr uint8_t kSerialPort = 0;
constexpr uint8_t kSOLOwn = 0;     // SOL index 0: the "console" line, a UART of its own
constexpr uint8_t kSOLShared = 1;  // SOL index 1: on the serial channel's UART
constexpr uint32_t kSerRx = 0x01;
constexpr uint32_t kSerTx = 0x02;
constexpr uint32_t kSOLRx = 0x1000;
constexpr uint32_t kSOLTx = 0x100;
constexpr uint16_t kOutboundBytes = 255;

struct SOLBuffers {
  uint8_t outbound[kOutboundBytes] = {};
  uint8_t inbound[kOutboundBytes] = {};
};

DriverEvents* g_serialEvents = nullptr;
DriverEvents* g_solEvents = nullptr;
SOLBuffers g_sol[2];

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_TRUE(BoardUARTOpen(kBoardUARTSerial, "serial"));
    ASSERT_TRUE(BoardUARTOpen(kBoardUARTConsole, "console"));
    // Kept for the program's life: the drivers hold on to the rows.
    new TestDeviceTable({{DeviceClass::kSerial, {{kBoardUARTSerial, 0, 0x01, {.uart = &G_sONCHIP_UART_IOAPI}}}},
                         {DeviceClass::kSOL,
                          {{kBoardUARTConsole, 0, kSOLOwnUART, {.sol = &G_sONCHIP_SOL_IOAPI}},
                           {kBoardUARTSerial, 0, kSerialPort, {.sol = &G_sONCHIP_SOL_IOAPI}}}}});
    g_serialEvents = new DriverEvents;
    g_solEvents = new DriverEvents;
    SerialPortInfo info{};
    ASSERT_EQ(RawSerGetInfo(kSerialPort, &info), kRawOk);
    auto* memory = new uint8_t[info.recordBytes];
    ASSERT_EQ(RawSerInit(kSerialPort, g_serialEvents->Group(), kSerRx, kSerTx, memory), kRawOk);
    for (uint8_t index : {kSOLOwn, kSOLShared}) {
      ASSERT_EQ(RawSOLInit(index, g_solEvents->Group(), kSOLRx, kSOLTx, g_sol[index].outbound, kOutboundBytes,
                           g_sol[index].inbound),
                kRawOk);
    }
  }
};
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

HwchUARTPort& SerialRecord() { return *G_phwchUARTSer[kSerialPort]; }

uint8_t Queued() {
  const std::lock_guard<std::mutex> ring(SerialRecord().ringLock);
  return UARTRingQueued(&SerialRecord().ring);
}

std::vector<uint8_t> TakeFrame() {
  uint8_t buffer[kUARTFrameBytes] = {};
  uint16_t length = 0xFFFF;
  EXPECT_EQ(RawSerMsgRec(kSerialPort, &length, buffer), kRawOk);
  return {buffer, buffer + std::min<uint16_t>(length, kUARTFrameBytes)};
}

class Uart : public ::testing::Test {
 protected:
  void SetUp() override {
    g_serialEvents->Clear(~0u);
    g_solEvents->Clear(~0u);
  }
  void TearDown() override {
    RawSerDisable(kSerialPort);
    RawSOLDisable(kSOLOwn);
    RawSOLDisable(kSOLShared);
    RawSerSetMode(kSerialPort, kUARTModeBasic);
  }
  void EnableSerial(uint32_t mode) {
    ASSERT_EQ(RawSerSetMode(kSerialPort, mode), kRawOk);
    ASSERT_EQ(RawSerEnable(kSerialPort), kRawOk);
  }
  void EnableSOL(uint8_t index, uint32_t threshold, uint32_t interval) {
    ASSERT_EQ(RawSOLSetSendThreshold(index, threshold), kRawOk);
    ASSERT_EQ(RawSOLSetAccumulatedInterval(index, interval), kRawOk);
    ASSERT_EQ(RawSOLEnable(index), kRawOk);
  }
  // The next packet's worth of the host's output, delivered and refilled as the packet engine does.
  std::vector<uint8_t> TakePacket(uint8_t index) {
    if (g_solEvents->Wait(kSOLRx) == 0) return {};
    uint16_t count = 0;
    EXPECT_EQ(RawSOLDataGet(index, &count), kRawOk);
    std::vector<uint8_t> packet(g_sol[index].outbound, g_sol[index].outbound + count);
    EXPECT_EQ(RawSOLCleanReceivedData(index), kRawOk);
    return packet;
  }
};

TEST_F(Uart, OnlyTheFirstBasicFrameOfAChunkIsReported) {
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeBasic));
  UartLine line("serial");
  ASSERT_TRUE(line.Ok());
  ASSERT_TRUE(line.Write({0x11, 0xA0, 0x01, 0x02, 0xA5, 0xA0, 0x03, 0x04, 0xA5}));
  ASSERT_EQ(g_serialEvents->Wait(kSerRx), kSerRx);
  EXPECT_EQ(TakeFrame(), (std::vector<uint8_t>{0xA0, 0x01, 0x02, 0xA5}));
  EXPECT_TRUE(TakeFrame().empty());
  // The next chunk is parsed again.
  ASSERT_TRUE(line.Write({0xA0, 0x05, 0xA5}));
  ASSERT_EQ(g_serialEvents->Wait(kSerRx), kSerRx);
  EXPECT_EQ(TakeFrame(), (std::vector<uint8_t>{0xA0, 0x05, 0xA5}));
}

TEST_F(Uart, BytesSentReachTheLineAndAreReported) {
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeBasic));
  UartLine line("serial");
  ASSERT_TRUE(line.Ok());
  const std::vector<uint8_t> full = Pattern(kUARTRingCapacity, 3);
  ASSERT_EQ(RawSerMsgSend(kSerialPort, static_cast<uint16_t>(full.size()), full.data()), kRawOk);
  EXPECT_EQ(line.Read(full.size()), full);
  EXPECT_EQ(g_serialEvents->Wait(kSerTx), kSerTx);

  // One byte more than the ring holds is dropped whole, and still reported so the channel moves on.
  const std::vector<uint8_t> tooLong = Pattern(kUARTRingSize, 5);
  ASSERT_EQ(RawSerMsgSend(kSerialPort, static_cast<uint16_t>(tooLong.size()), tooLong.data()), kRawOk);
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(g_serialEvents->Wait(kSerTx), kSerTx);
}

TEST_F(Uart, WithConsoleRedirectionNothingIsQueued) {
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeBasic));
  G_bConsoleRedirEnable = 1;
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(RawSerMsgSend(kSerialPort, sizeof bytes, bytes), kRawOk);
  EXPECT_EQ(Queued(), 0);
  G_bConsoleRedirEnable = 0;
}

// A disabled port does not drain its ring, so what waits there can be seen: leaving the BMC empties it, and
// nothing is queued for the line until the mux is back.
TEST_F(Uart, SwitchingAwayFromTheBmcEmptiesTheRing) {
  const uint8_t answer[] = {0xA0, 0x11, 0xA5};
  ASSERT_EQ(RawSerMsgSend(kSerialPort, sizeof answer, answer), kRawOk);
  EXPECT_EQ(Queued(), sizeof answer);
  ASSERT_EQ(RawSerSetMuxInternal(kSerialPort, kMuxPositionSystem), kRawOk);
  EXPECT_EQ(Queued(), 0);
  UARTTermEchoOut(kSerialPort, sizeof answer, answer);
  EXPECT_EQ(Queued(), 0);
  ASSERT_EQ(RawSerSetMuxInternal(kSerialPort, kMuxPositionBmc), kRawOk);
  UARTTermEchoOut(kSerialPort, sizeof answer, answer);
  EXPECT_EQ(Queued(), sizeof answer);
  ASSERT_EQ(RawSerSetMux(kSerialPort, 0x80 | kMuxPositionSystem), kRawOk);  // bit 7 is not part of the position
  EXPECT_EQ(SerialRecord().muxPosition, kMuxPositionSystem);
  EXPECT_EQ(Queued(), 0);
  ASSERT_EQ(RawSerSetMuxInternal(kSerialPort, kMuxPositionBmc), kRawOk);
}

TEST_F(Uart, FlowControlFollowsTheRowsCapability) {
  EXPECT_EQ(RawSerSetFlowControl(kSerialPort, 1), kRawFailure);  // the row can do none
  EXPECT_EQ(SerialRecord().flowControl, kUARTFlowNone);
  EXPECT_EQ(RawSerSetFlowControl(kSerialPort, 2), kRawFailure);
  EXPECT_EQ(RawSerSetFlowControl(kSerialPort, 0), kRawOk);
  EXPECT_EQ(RawSerSetBaudRate(kSerialPort, 11), kRawFailure);
  EXPECT_EQ(RawSerSetBaudRate(kSerialPort, 10), kRawOk);
  EXPECT_EQ(RawSerSetMode(kSerialPort, 3), kRawFailure);
}

TEST_F(Uart, ATerminalLineIsEchoedAndReported) {
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeTerminal));
  ASSERT_EQ(RawSerSetEcho(kSerialPort, 1), kRawOk);
  UartLine line("serial");
  ASSERT_TRUE(line.Ok());
  const std::vector<uint8_t> typed = {'[', '1', '8', ' ', '0', '1', ']'};
  ASSERT_TRUE(line.Write(typed));
  EXPECT_EQ(line.Read(typed.size()), typed);
  ASSERT_TRUE(line.Write({'\r'}));
  ASSERT_EQ(g_serialEvents->Wait(kSerRx), kSerRx);
  const std::vector<uint8_t> frame = TakeFrame();
  ASSERT_GE(frame.size(), typed.size());
  EXPECT_TRUE(std::equal(typed.begin(), typed.end(), frame.begin()));
}

// Appends from the sender, the ring's status checks on the timer and on a thread of the test's own, and the
// hardware draining the ring: every byte arrives once and in order.
TEST_F(Uart, TheRingLosesNoBytesUnderConcurrentSendAndStatus) {
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeBasic));
  UartLine line("serial");
  ASSERT_TRUE(line.Ok());
  constexpr size_t kTotal = 40000;
  constexpr uint8_t kChunk = 13;
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done.load()) UARTRxTimeOutImpl(kSerialPort);
  });
  std::thread sender([&] {
    uint8_t chunk[kChunk];
    for (size_t sent = 0; sent < kTotal;) {
      const size_t n = std::min<size_t>(kChunk, kTotal - sent);
      // Only the sender adds, so room seen here is still there when the message is appended.
      if (static_cast<size_t>(kUARTRingCapacity - Queued()) < n) {
        std::this_thread::yield();
        continue;
      }
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) % 251);
      RawSerMsgSend(kSerialPort, static_cast<uint16_t>(n), chunk);
      sent += n;
    }
  });
  const std::vector<uint8_t> got = line.Read(kTotal, std::chrono::seconds(30));
  done.store(true);
  sender.join();
  checker.join();
  ASSERT_EQ(got.size(), kTotal);
  size_t firstWrong = kTotal;
  for (size_t i = 0; i < kTotal && firstWrong == kTotal; ++i) {
    if (got[i] != i % 251) firstWrong = i;
  }
  EXPECT_EQ(firstWrong, kTotal);
}

TEST_F(Uart, TheHostsOutputComesAsPacketsOfTheThreshold) {
  ASSERT_NO_FATAL_FAILURE(EnableSOL(kSOLOwn, 201, 10));
  UartLine console("console");
  ASSERT_TRUE(console.Ok());
  const std::vector<uint8_t> output = Pattern(500, 9);
  ASSERT_TRUE(console.Write(output));
  std::vector<uint8_t> collected;
  std::vector<size_t> sizes;
  while (collected.size() < output.size()) {
    const std::vector<uint8_t> packet = TakePacket(kSOLOwn);
    if (packet.empty()) break;
    sizes.push_back(packet.size());
    collected.insert(collected.end(), packet.begin(), packet.end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{201, 201, 98}));
  EXPECT_EQ(collected, output);
}

TEST_F(Uart, TheConsolesCharactersReachTheHostAndTheEndIsReported) {
  ASSERT_NO_FATAL_FAILURE(EnableSOL(kSOLOwn, 50, 2));
  UartLine console("console");
  ASSERT_TRUE(console.Ok());
  const std::vector<uint8_t> typed = Pattern(50, 1);
  std::copy(typed.begin(), typed.end(), g_sol[kSOLOwn].inbound);
  ASSERT_EQ(RawSOLDataSend(kSOLOwn, static_cast<uint32_t>(typed.size())), kRawOk);
  EXPECT_EQ(console.Read(typed.size()), typed);
  EXPECT_EQ(g_solEvents->Wait(kSOLTx), kSOLTx);

  // And what the host answers comes back through the driver.
  const std::vector<uint8_t> answer = {'o', 'k', '\r', '\n'};
  ASSERT_TRUE(console.Write(answer));
  EXPECT_EQ(TakePacket(kSOLOwn), answer);
}

TEST_F(Uart, APortInfoNamesTheSharingPort) {
  SOLPortInfo own{}, shared{};
  ASSERT_EQ(RawSOLGetInfo(kSOLOwn, &own), kRawOk);
  ASSERT_EQ(RawSOLGetInfo(kSOLShared, &shared), kRawOk);
  EXPECT_EQ(own.sharingMuxPort, kSOLOwnUART);
  EXPECT_EQ(own.hardwarePort, kBoardUARTConsole);
  EXPECT_EQ(shared.sharingMuxPort, kSerialPort);
  EXPECT_EQ(shared.hardwarePort, kBoardUARTSerial);
  EXPECT_EQ(RawSOLSetDCDandDSR(kSOLOwn, 1), kRawOk);
}

// The serial channel and SOL on one UART: whichever driver enabled the line last receives from it, and the
// serial channel has it back once SOL lets go.
TEST_F(Uart, ASharedUartServesSOLAndThenTheSerialChannelAgain) {
  UartLine line("serial");
  ASSERT_TRUE(line.Ok());
  ASSERT_NO_FATAL_FAILURE(EnableSerial(kUARTModeBasic));
  ASSERT_EQ(RawSerDisable(kSerialPort), kRawOk);
  ASSERT_NO_FATAL_FAILURE(EnableSOL(kSOLShared, 8, 2));
  const std::vector<uint8_t> boot = {'b', 'o', 'o', 't', 'i', 'n', 'g', '.'};
  ASSERT_TRUE(line.Write(boot));
  EXPECT_EQ(TakePacket(kSOLShared), boot);
  g_sol[kSOLShared].inbound[0] = 'x';
  ASSERT_EQ(RawSOLDataSend(kSOLShared, 1), kRawOk);
  EXPECT_EQ(line.Read(1), (std::vector<uint8_t>{'x'}));
  EXPECT_EQ(g_solEvents->Wait(kSOLTx), kSOLTx);

  ASSERT_EQ(RawSOLDisable(kSOLShared), kRawOk);
  ASSERT_EQ(RawSerEnable(kSerialPort), kRawOk);
  ASSERT_TRUE(line.Write({0xA0, 0x07, 0xA5}));
  ASSERT_EQ(g_serialEvents->Wait(kSerRx), kSerRx);
  EXPECT_EQ(TakeFrame(), (std::vector<uint8_t>{0xA0, 0x07, 0xA5}));
  const uint8_t reply[] = {0xA6};
  ASSERT_EQ(RawSerMsgSend(kSerialPort, sizeof reply, reply), kRawOk);
  EXPECT_EQ(line.Read(1), (std::vector<uint8_t>{0xA6}));
}

}  // namespace
