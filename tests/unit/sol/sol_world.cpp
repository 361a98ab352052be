// The SOL tests' world: the LAN world, the test's UART-SOL driver, and SOL started with its task.
#include "sol_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "channel/data_access.h"
#include "ipmistack/power.h"
#include "ipmistack/sol.h"
#include "network/lan_channels.h"
#include "os/handle.h"
#include "serial/serial_mux.h"
#include "session/payload_manager.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "sol/sol.h"
#include "sol/sol_config.h"
#include "support/test_device_table.h"
#include "support/wait_until.h"
#include "unit/session/lan_world_impl.h"

namespace {

constexpr uint32_t kTaskStackBytes = 16384;
constexpr size_t kPayloadOffset = 16;  // RMCP header, then the RMCP+ session header
constexpr size_t kPayloadTypeOffset = 5;
constexpr uint8_t kPayloadTypeBits = 0x3F;
constexpr SOLPSConfig kDefaults{0x01, 0x02, 0x0A, 0xC9, 0x07, 0x32, 0x07};

struct DriverState {
  LxEventFlags* events = nullptr;
  uint32_t receiveMask = 0;
  uint32_t transmitMask = 0;
  uint8_t* outboundArea = nullptr;
  uint8_t* inboundBuffer = nullptr;
} g_driver;

void RaiseDriverEvent(uint32_t mask) { _lx_EventFlagsSet(g_driver.events, mask, kLxOr); }

uint32_t Init(const DeviceTableEntry*, uint8_t, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitMask,
              uint8_t* outboundArea, uint16_t, uint8_t* inboundBuffer, uint32_t) {
  g_driver = {events, receiveMask, transmitMask, outboundArea, inboundBuffer};
  return 0;
}
uint32_t MsgGet(const DeviceTableEntry*, uint8_t, uint16_t* count) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  *count = Host().pending;
  return 0;
}
uint32_t MsgSend(const DeviceTableEntry*, uint8_t, uint32_t count) {
  bool hold = false;
  {
    const std::lock_guard<std::mutex> lock(Host().lock);
    Host().received.insert(Host().received.end(), g_driver.inboundBuffer, g_driver.inboundBuffer + count);
    ++Host().writes;
    hold = Host().holdTransmit;
  }
  if (!hold) RaiseDriverEvent(g_driver.transmitMask);
  return 0;
}
uint32_t GetInfo(const DeviceTableEntry*, uint8_t, SOLPortInfo* info) {
  *info = SOLPortInfo{kSOLOwnUART, kSolHardwarePort};
  return 0;
}
uint32_t Clean(const DeviceTableEntry*, uint8_t) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  Host().pending = 0;
  ++Host().cleans;
  return 0;
}
uint32_t Accept(const DeviceTableEntry*, uint8_t, uint32_t) { return 0; }
uint32_t SetRts(const DeviceTableEntry*, uint8_t, uint32_t level) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  Host().lastRts = level;
  return 0;
}
uint32_t SetBreak(const DeviceTableEntry*, uint8_t, uint32_t on) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  Host().lastBreak = on;
  return 0;
}
uint32_t Nothing(const DeviceTableEntry*, uint8_t) { return 0; }
uint32_t Enable(const DeviceTableEntry*, uint8_t) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  ++Host().enables;
  return 0;
}
uint32_t Disable(const DeviceTableEntry*, uint8_t) {
  const std::lock_guard<std::mutex> lock(Host().lock);
  ++Host().disables;
  return 0;
}

constexpr SOLDeviceIOAPI kDriver{Init,   MsgGet, MsgSend, GetInfo, Clean,  Accept,  Accept, Accept,
                                 SetRts, Accept, Nothing, Nothing, Enable, Disable, Accept, SetBreak};

Console& TheConsole() {
  static Console console;
  return console;
}

void MakeSession(SessionTable& table, uint8_t slot, uint8_t privilege) {
  MakeActiveV20(table, slot, slot);
  SessionSlot& record = table.slots[slot];
  record.peer = UDPPeerFromIPv4(kLoopbackIPv4, TheConsole().Port());
  record.privilege = privilege;
  record.maxPrivilege = privilege;
  std::snprintf(record.userName, sizeof record.userName, "user%u", slot);
  record.v20.integrityCodeLength = 0;
  record.v20.integrityAlgorithm = 0;
  record.v20.confidentialityAlgorithm = 0;
}

}  // namespace

HostPort& Host() {
  static HostPort host;
  return host;
}

SessionTable& MainTable() { return *SessionTableOf(kChannelMain); }

void StartSolWorld() {
  static bool started = false;
  if (started) return;
  started = true;
  ASSERT_NO_FATAL_FAILURE(StartLanWorld());
  // Held for the life of the program, as the host's table is.
  static TestDeviceTable* table =
      new TestDeviceTable({{DeviceClass::kSOL, {{kSolHardwarePort, 0, 0xFF, {.sol = &kDriver}}}}});
  (void)table;
  ASSERT_EQ(SerialMuxInit(), 0u);
  ASSERT_EQ(SOLCreate(), 0);
  // The task runs for the program's length, on a layer thread of its own as the host's task table starts it.
  static LxThread task = nullptr;
  static std::array<uint8_t, kTaskStackBytes> stack{};
  ASSERT_EQ(_lx_ThreadCreate(&task, "SOLTask0", SOLEventHandlerTask, kSOLTaskEntryInput, stack.data(), kTaskStackBytes,
                             32, 32, 4, kLxStartAtOnce),
            kLxSuccess);
  ASSERT_TRUE(WaitUntil([] { return LxHandleLoad(&G_txSOLEvent) != nullptr; }));
  SOLInitMux();
}

void ResetSolWorld() {
  if (IsInSOL(kSOLIdentifier) != 0) Deactivate(kKcsRequester);
  G_au8PSSOLConfig = kDefaults;
  G_au8VolatileSOLConfig[1] = kDefaults.nonVolatileBitRate;
  SessionSendsFail(false);
  ResetSlots(MainTable());
  MakeSession(MainTable(), kHolderSlot, 4);
  MakeSession(MainTable(), kOtherSlot, 2);
  {
    const std::lock_guard<std::mutex> lock(Host().lock);
    Host().received.clear();
    Host().writes = 0;
    Host().holdTransmit = false;
    Host().cleans = 0;
    Host().pending = 0;
  }
  // Tests that play the mux service's notifications leave SOL's view of the mux behind the mux itself: both
  // start at the system position.
  G_sSOLSer.currentPosition = kMuxPositionNotSet;
  ASSERT_EQ(SOLForceSetMux(kMuxLastPort, kMuxPositionSystem), 0);
  SOLPowerChangeServiceFunc(kPowerStateChangeOn);
  ASSERT_TRUE(WaitUntil([] { return G_sSOLInboundHandler.hostPoweredOff == 0; }));
  DrainConsole();
}

void HostTypes(const std::vector<uint8_t>& characters) {
  {
    const std::lock_guard<std::mutex> lock(Host().lock);
    std::memcpy(g_driver.outboundArea + Host().pending, characters.data(), characters.size());
    Host().pending = static_cast<uint16_t>(Host().pending + characters.size());
  }
  RaiseDriverEvent(g_driver.receiveMask);
}

void FinishHostWrite() {
  {
    const std::lock_guard<std::mutex> lock(Host().lock);
    Host().holdTransmit = false;
  }
  RaiseDriverEvent(g_driver.transmitMask);
}

void ConsoleSends(ChannelHandle session, const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> bytes = packet;
  PayloadInRecord in{kChannelMain, session, kPayloadTypeSol, static_cast<uint16_t>(bytes.size()), bytes.data()};
  PayloadReply reply{kPayloadHandled, 0, 0};
  PayloadMgrProcessPayloadData(&in, &reply);
}

std::optional<std::vector<uint8_t>> ConsoleReceives(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::vector<uint8_t>> datagram = TheConsole().Receive(std::max(left, std::chrono::milliseconds(1)));
    if (!datagram) return std::nullopt;
    if (datagram->size() < kPayloadOffset || ((*datagram)[kPayloadTypeOffset] & kPayloadTypeBits) != kPayloadTypeSol) {
      continue;
    }
    return std::vector<uint8_t>(datagram->begin() + kPayloadOffset, datagram->end());
  }
  return std::nullopt;
}

void DrainConsole() {
  while (TheConsole().Receive(std::chrono::milliseconds(20))) {
  }
}

void SessionSendsFail(bool fail) {
  SessionTable& table = MainTable();
  _lx_SemaphoreGet(&table.semaphore, kLxWaitForever);
  // A peer of no family cannot be sent to: the session layer refuses the datagram.
  table.slots[kHolderSlot].peer.family = fail ? 0 : UDPPeerFromIPv4(kLoopbackIPv4, 0).family;
  _lx_SemaphorePut(&table.semaphore);
}

uint32_t SendAttempts() {
  SessionTable& table = MainTable();
  _lx_SemaphoreGet(&table.semaphore, kLxWaitForever);
  // Every payload the session layer builds takes the next outbound sequence number before it is sent.
  const uint32_t attempts = table.slots[kHolderSlot].v20.outboundUnauthSeq;
  _lx_SemaphorePut(&table.semaphore);
  return attempts;
}

uint8_t Activate(ChannelHandle session, uint8_t privilege, uint8_t aux) {
  PayloadActivateRequest request{session, kPayloadTypeSol, kSOLPayloadInstance, privilege, {aux, 0, 0, 0}};
  PayloadActivateResponse response{};
  PayloadMgrActivatePayload(&request, &response);
  return response.completionCode;
}

uint8_t Deactivate(ChannelHandle requester, const std::vector<uint8_t>& aux) {
  PayloadDeactivateRequest request{kPayloadTypeSol, kSOLPayloadInstance, {aux[0], aux[1], aux[2], aux[3]}, requester};
  PayloadCodeResponse response{0xFF};
  PayloadMgrPayloadActionHandleFunction(requester >> 4, kDaDeactivatePayload, &request, &response, kLxWaitForever);
  return response.completionCode;
}

uint8_t SuspendResume(ChannelHandle requester, uint8_t operation) {
  PayloadEncryptRequest request{requester, kPayloadTypeSol, kSOLPayloadInstance, operation};
  PayloadEncryptResponse response{0xFF};
  PayloadMgrSuspendResumePayloadEncrypt(&request, &response);
  return response.completionCode;
}
