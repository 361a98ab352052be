// The board as the library's host application: its task table, its pre- and post-initialization tables,
// its firmware information and table of contents, and tx_application_define, which hands the library its
// run-time memory and the board's tables and then runs the system initialization.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "dcmi_settings.h"
#include "devices.h"
#include "drivers/chassis_callbacks.h"
#include "drivers/drivers.h"
#include "fru_image.h"
#include "ipmistack/app.h"
#include "ipmistack/bridge.h"
#include "ipmistack/channel.h"
#include "ipmistack/chassis.h"
#include "ipmistack/command.h"
#include "ipmistack/common.h"
#include "ipmistack/dcmi.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "ipmistack/event.h"
#include "ipmistack/firewall.h"
#include "ipmistack/fru.h"
#include "ipmistack/ipc.h"
#include "ipmistack/ipmb.h"
#include "ipmistack/kcs.h"
#include "ipmistack/lan_services.h"
#include "ipmistack/lan_session.h"
#include "ipmistack/mailbox.h"
#include "ipmistack/network.h"
#include "ipmistack/oem.h"
#include "ipmistack/orderly_stop.h"
#include "ipmistack/os.h"
#include "ipmistack/pef.h"
#include "ipmistack/power.h"
#include "ipmistack/power_limit.h"
#include "ipmistack/sdr.h"
#include "ipmistack/sel.h"
#include "ipmistack/serial.h"
#include "ipmistack/sol.h"
#include "ipmistack/storage.h"
#include "ipmistack/user.h"
#include "ipmistack/watchdog.h"
#include "platform/device_table.h"
#include "platform/host_application.h"
#include "platform/host_lan_channel.h"
#include "platform/log_service.h"
#include "platform/sensor_manager.h"
#include "services/network_manager_internal.h"
#include "services/platform_interfaces.h"
#include "services/security_manager.h"
#include "services/sensor_manager.h"
#include "services/uart_hardware.h"

namespace {

// Every module's memory comes out of this block: SystemInit clears what the memory-size rows ask for and
// refuses to start when the sum does not fit.
constexpr uint32_t kRunTimeMemoryBytes = 4u << 20;

// Only 32 is applied to a POSIX thread (time-sharing, priority 0); any other value prints a refusal.
constexpr uint8_t kTaskPriority = 32;
// Each thread emulates its preemption threshold by raising its own nice value by (threshold / 3) * 2, so
// the tasks take 0: with 32 they ran at nice 19 and every request waited behind the machine's other work.
constexpr uint8_t kTaskThreshold = 0;
// Recorded only: the threads get the system's default stacks.
constexpr uint32_t kTaskStackBytes = 4096;
constexpr uint32_t kTaskTimeSlice = 4;
constexpr uint8_t kStartAtGate = 1;

// A task row; the name takes up to 8 characters and is kept unterminated when it fills them.
template <size_t N>
constexpr TaskCreateEntry TaskRow(const char (&name)[N], LxThreadEntry entry, uintptr_t input = 0) {
  static_assert(N - 1 <= sizeof(TaskCreateEntry::name), "a task name has at most 8 characters");
  TaskCreateEntry row{};
  for (size_t i = 0; i + 1 < N; ++i) row.name[i] = name[i];
  row.entry = entry;
  row.input = input;
  row.stackSize = kTaskStackBytes;
  row.priority = kTaskPriority;
  row.preemptThreshold = kTaskThreshold;
  row.timeSlice = kTaskTimeSlice;
  row.autoStart = kStartAtGate;
  return row;
}

// PSInitialize answers 0 whatever became of the storage. A damaged or unreadable area leaves the modules
// on their defaults and the start goes on; a record the area refused, or no storage device at all, is a
// fault of the board's tables and stops it here.
uint8_t BoardPersistentStorageInit() {
  PSInitialize();
  PSRegistrationStatus status{};
  PSGetRegistrationStatus(&status);
  if (status.state != PSState::kNoDevice && status.failedRows == 0) return 0;
  std::fprintf(stderr, "rovedu: persistent storage %s; registration refused for rows 0x%x\n",
               status.state == PSState::kNoDevice ? "has no device" : "is in place",
               static_cast<unsigned>(status.failedRows));
  return 1;
}

// The network, session and DCMI start functions answer in 32 bits; an initialization row takes 8. Their results are 0
// and 1.
template <uint32_t (*Start)()>
uint8_t NetworkRow() {
  return Start() == 0 ? 0 : 1;
}

constexpr uint32_t kBoardLogCategory = 0x4000;

// The board has nothing to prepare before a Cold Reset: it notes who asked.
void BoardColdResetHook(uint8_t channelHandle) {
  rz_log(kBoardLogCategory, "cold reset requested through channel handle 0x%02X\n", channelHandle);
}

uint8_t BoardColdResetHookInit() {
  ColdResetHookFuncRegister(BoardColdResetHook);
  return 0;
}

}  // namespace

// The tasks, created by SystemTasksCreate and started in this order once the tick loop opens the start gate:
// the runtime core's with the power manager's, the channels' listen tasks, then the sensor scanner.
extern "C" const TaskCreateEntry G_asTaskCreateTable[] = {
    TaskRow("IPMIDsp", IPMIMessageDispatcherTask),
    TaskRow("RespDsp", RespMessageDispatcherTask),
    TaskRow("QueMon", IPMIQueueMonitorTask),
    TaskRow("MsgEvt", IPMIMessageEventHandlerTask),
    TaskRow("MsgTrk", MessageTrackingTask),
    TaskRow("PwrMgr", PowerMgrTask),
    TaskRow("GPHiEvt", GPHiSpeedEventHandlerTask),
    TaskRow("GPLoEvt", GPLoSpeedEventHandlerTask),
    TaskRow("KCSLsn", KCSListenTask),
    TaskRow("IPMBLsn", IPMBListenTask),
    TaskRow("MBoxLsn", MBoxListenTask),
    TaskRow("IPCTask", IPMIIPCTask),
    TaskRow("SessEvt", SessEventHandlerTask),
    TaskRow("SenScn", SenScnTask),
    TaskRow("SOLTask0", SOLEventHandlerTask, kSOLTaskEntryInput),
    TaskRow("SPMR", SPMRTask),
};
extern "C" const uint32_t G_u32SysTaskNo = std::size(G_asTaskCreateTable);
extern "C" {
LxThread G_txThreads[std::size(G_asTaskCreateTable)];
}

// Pre-initialization: the system's own objects, in the order their users need them. A failing row ends
// SystemInit with its result. IPC_YVOPreInit comes first, before any framework event is registered, since it
// clears the event indexes; CreateResponseSemaphore follows the two message queues.
extern "C" const SysInitFunctionEntry G_aSysPreInitFunctionTable[] = {
    {"IPC_YVOPreInit", 0x40, 0x41, IPC_YVOPreInit},
    {"CreatIPMIMsgEvent", 0x42, 0x43, CreatIPMIMsgEvent},
    {"CreateIPMIMsgQueue", 0x44, 0x45, CreateIPMIMsgQueue},
    {"CreateRespMsgQueue", 0x46, 0x47, CreateRespMsgQueue},
    {"CreateResponseSemaphore", 0x48, 0x49, CreateResponseSemaphore},
    {"CreateGPEventAndSemaphore", 0x4A, 0x4B, CreateGPEventAndSemaphore},
    {"ProjectResourceAllocate", 0x4C, 0x4D, ProjectResourceAllocate},
    {"SystemTasksCreate", 0x4E, 0x4F, SystemTasksCreate},
    {"ProjectTasksCreate", 0x50, 0x51, ProjectTasksCreate},
    {nullptr, 0, 0, nullptr},
};

// Post-initialization: the modules, each after what it reads. Persistent storage precedes every module
// that loads settings; the channels and the modules behind them follow the firewall, the receive-message
// queue, message tracking and the forwarding bridge; IPC_YVOPostInit comes last.
extern "C" const SysInitFunctionEntry G_aSysPostInitFunctionTable[] = {
    {"ChannelAccessControlInit", 0x40, 0x41, ChannelAccessControlInit},
    {"PSInitialize", 0x42, 0x43, BoardPersistentStorageInit},
    {"SysParamInit", 0x44, 0x45, SysParamInit},
    {"ActiveOEMCommandHandlerTablePtrInit", 0x46, 0x47, ActiveOEMCommandHandlerTablePtrInit},
    {"PowerMgrInit", 0x48, 0x49, PowerMgrInit},
    {"ChassisInit", 0x4A, 0x4B, ChassisInit},
    {"GlobalSysInfoInit", 0x4C, 0x4D, GlobalSysInfoInit},
    {"ChassisCallbacksRegister", 0x4E, 0x4F, BoardChassisCallbacksRegister},
    {"FirewallInit", 0x50, 0x51, FirewallInit},
    {"CreateReceiveMessageQueue", 0x52, 0x53, CreateReceiveMessageQueue},
    {"CreateMsgTrackTable", 0x54, 0x55, CreateMsgTrackTable},
    {"FwdBridgeInit", 0x56, 0x57, FwdBridgeInit},
    {"KCSChannelInit", 0x58, 0x59, KCSChannelInit},
    {"IPMBChannelInit", 0x5A, 0x5B, IPMBChannelInit},
    {"MBoxChannelInit", 0x5C, 0x5D, MBoxChannelInit},
    {"IPMIIPCChannelInit", 0x5E, 0x5F, IPMIIPCChannelInit},
    // Events and records: the SEL before PEF, which checks its last processed IDs against the SEL, and PEF before
    // the receiver that asks it for them; FRU; the sensor scanner's event group, which the agent's start raises;
    // the repository commands' start clears the agent's state, so it runs before the agent (reversed, the agent's
    // "not run yet" would be lost). They come before the LAN, whose lockouts log events.
    {"SELInit", 0x60, 0x61, SELInit},
    {"PEFInit", 0x62, 0x63, PEFInit},
    {"EventRcvrInit", 0x64, 0x65, EventRcvrInit},
    {"WatchdogTimerInit", 0x66, 0x67, WatchdogTimerInit},
    {"FRUImageInstall", 0x68, 0x69, BoardFRUImageInstall},
    {"FRUCmdsInit", 0x6A, 0x6B, FRUCmdsInit},
    {"SenScnEventInit", 0x6C, 0x6D, BoardSensorScanEventInit},
    {"SDRCMDSInit", 0x6E, 0x6F, SDRCMDSInit},
    {"InitAgentInit", 0x70, 0x71, InitAgentInit},
    // DCMI: its settings, then the mode, the temperature tables from the SDR store and the thermal-limit
    // thread. Before the session side, which reads the mode.
    {"DcmiSettingsInit", 0x72, 0x73, BoardDcmiSettingsInit},
    {"DcmiInit", 0x74, 0x75, NetworkRow<DcmiInit>},
    // LAN sessions and users: the account store with its first administrator, session events, RMCP and the
    // session service, cipher suites, the payload manager (which empties its slots, so before any payload owner
    // registers), the user table, which loads from the account store.
    {"SecurityManagerInit", 0x76, 0x77, security::SecurityManagerInit},
    {"CreateSessEventAndSemaphore", 0x78, 0x79, CreateSessEventAndSemaphore},
    {"RMCPInit", 0x7A, 0x7B, RMCPInit},
    {"IPMISessionCtrlInit", 0x7C, 0x7D, IPMISessionCtrlInit},
    {"CipherSuiteMgrInit", 0x7E, 0x7F, NetworkRow<CipherSuiteMgrInit>},
    {"PayloadMgrInit", 0x80, 0x81, PayloadMgrInit},
    {"UserInfoInit", 0x82, 0x83, NetworkRow<UserInfoInit>},
    // The serial line and SOL: the mux service first (the serial channel waits for it), the serial channel,
    // SOL, which the payload manager's start has made room for, then the first mux positions of both.
    {"SerialMuxInit", 0x84, 0x85, NetworkRow<SerialMuxInit>},
    {"SerChannelInit", 0x86, 0x87, SerChannelInit},
    {"SOLCreate", 0x88, 0x89, SOLCreate},
    {"MuxPositionInit", 0x8A, 0x8B, NetworkRow<MuxPositionInit>},
    {"PORLUXAbsIf_load_netconfig", 0x8C, 0x8D, NetworkRow<PORLUXAbsIf_load_netconfig>},
    {"LANIPConfigInit", 0x8E, 0x8F, NetworkRow<LANIPConfigInit>},
    {"NetworkInit", 0x90, 0x91, NetworkRow<NetworkInit>},
    // Asked after the IP configuration's handler in the LAN configuration chain, so registered after it.
    {"OEMLANInit", 0x92, 0x93, OEMLANInit},
    // The LAN channels, once their interfaces and addresses are in place; then the network-commit events.
    {"HostLANChannelInit", 0x94, 0x95, HostLANChannelInit},
    {"LANNet_YVOInit", 0x96, 0x97, LANNet_YVOInit},
    {"SysGPIOInit", 0x98, 0x99, SysGPIOInit},
    {"SysPWMInit", 0x9A, 0x9B, SysPWMInit},
    {"ColdResetHookFuncRegister", 0x9C, 0x9D, BoardColdResetHookInit},
    // Power sampling once the SDR store, the framework, the network manager and DCMI are up.
    {"SimplePowerMgrInit", 0x9E, 0x9F, NetworkRow<SimplePowerMgrInit>},
    // The OEM devices: LEDs on discrete outputs 0-3, the fans, the firmware update, the interface record.
    {"LEDInit", 0xA0, 0xA1, LEDInit},
    {"FanInit", 0xA2, 0xA3, FanInit},
    {"OEMFirmwareUpdateInit", 0xA4, 0xA5, OEMFirmwareUpdateInit},
    {"PlatformInterfacesInit", 0xA6, 0xA7, BoardPlatformInterfacesInit},
    {"ManagementEngineInit", 0xA8, 0xA9, BoardManagementEngineInit},
    {"IPC_YVOPostInit", 0xAA, 0xAB, IPC_YVOPostInit},
    {nullptr, 0, 0, nullptr},
};

// The firmware information block: ten fixed items, read by the OEM firmware-information command.
extern "C" const uint8_t G_psFWInfo[62] = {
    0x01, 0x00,                                                // 0: format version
    'R',  'E',  'F', '-', 'B', 'O', 'A', 'R', 'D',             // 1: product
    '0',  '.',  '1', 0,                                        // 2: firmware version
    'r',  'e',  'f', 'e', 'r', 'e', 'n', 'c', 'e', 0,          // 3: board
    0x00, 0x01,                                                // 4: board revision
    'r',  'o',  'v', 'e', 'd', 'u', 0,                         // 5: firmware image
    '0',  '.',  '1', 0,                                        // 6: boot block version
    'I',  'P',  'M', 'I', ' ', 's', 't', 'a', 'c', 'k', 0, 0,  // 7: maker
    '0',  '0',  '0', '0', '0', '0', '0', '1',                  // 8: serial number
    0x00, 0x00,                                                // 9: reserved
    0x00, 0x00,                                                // not an item
};

namespace {

// The Get Device ID data of the management controller.
constexpr uint8_t kDeviceId[15] = {
    0x20,                    // device ID
    0x01,                    // device revision
    0x00,                    // firmware major revision, normal operation
    0x01,                    // firmware minor revision (BCD)
    0x02,                    // IPMI v2.0
    0x9F,                    // chassis, FRU inventory, SEL, SDR repository, sensors, event receiver
    0xD9, 0x7E, 0x00,        // manufacturer: enterprise number 32473, least significant byte first
    0x01, 0x00,              // product
    0x00, 0x00, 0x00, 0x00,  // auxiliary firmware revision
};

// The firmware's table of contents. Only the device-ID address is read; it lies unaligned at byte 18.
struct __attribute__((packed)) TableOfContents {
  uint8_t reserved[18];
  const uint8_t* deviceId;
};
static_assert(offsetof(TableOfContents, deviceId) == 18, "the device-ID address is at bytes 18-21");

const TableOfContents kTableOfContents = {.reserved = {}, .deviceId = kDeviceId};

// Runs once the tick loop has opened the start gate, after every task of the table has started, and tells
// the board's start-up that the firmware is up.
constexpr const char* kReadyMarker = "/run/board-ready";
uint8_t S_ReadyStack[kTaskStackBytes];
LxThread S_ReadyThread;

void ReadyTask(uintptr_t /*input*/) {
  netmgr::FirmwareUp();
  if (FILE* marker = std::fopen(kReadyMarker, "w")) std::fclose(marker);
}

[[noreturn]] void RefuseStart(const char* what) {
  std::fprintf(stderr, "rovedu: %s\n", what);
  std::exit(1);
}

}  // namespace

extern "C" const uint8_t* const G_psTOC = reinterpret_cast<const uint8_t*>(&kTableOfContents);

namespace {

// A factory MAC entry: NIC index, MAC, and the checksum of those 7 bytes.
constexpr std::array<uint8_t, 8> FactoryMAC(uint8_t nic, std::array<uint8_t, 6> mac) {
  std::array<uint8_t, 8> entry{nic, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 0};
  uint8_t sum = 0;
  for (size_t i = 0; i < 7; ++i) sum = static_cast<uint8_t>(sum + entry[i]);
  entry[7] = static_cast<uint8_t>(0x100 - sum);
  return entry;
}

constexpr std::array<uint8_t, 80> FactoryData() {
  // The table's tag "MAC Address Slot" with each 4-byte word reversed, then eight entries; locally
  // administered addresses, since the board's links are virtual.
  constexpr char kTag[] = " CAMrddA ssetolS";
  std::array<uint8_t, 80> area{};
  for (size_t i = 0; i < 16; ++i) area[i] = static_cast<uint8_t>(kTag[i]);
  const std::array<uint8_t, 8> entries[2] = {FactoryMAC(0, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}),
                                             FactoryMAC(1, {0x02, 0x00, 0x00, 0x00, 0x00, 0x02})};
  for (size_t e = 0; e < 8; ++e) {
    for (size_t i = 0; i < 8; ++i) area[16 + e * 8 + i] = e < 2 ? entries[e][i] : 0;
  }
  return area;
}

alignas(16) constexpr std::array<uint8_t, 80> kFactoryData = FactoryData();

}  // namespace

extern "C" const uint8_t* const G_pu8FactoryDataArea = kFactoryData.data();
// The board's host never takes the serial line for its own console.
uint32_t G_bConsoleRedirEnable = 0;
extern "C" const uint32_t G_u32FactoryDataAreaBytes = kFactoryData.size();

void tx_application_define(uintptr_t /*firstUnusedMemory*/) {
  void* memory = _lx_set_run_time_memory_size(kRunTimeMemoryBytes);
  if (memory == nullptr) RefuseStart("no memory for the modules");

  // Memory sizing inside SystemInit already reads defaults, so the device table and the default-value table
  // are put in force first.
  BoardDeviceTableInit();
  BoardUARTStart();

  const uint32_t result = SystemInit(reinterpret_cast<uintptr_t>(memory));
  if (result != 0) {
    std::fprintf(stderr, "rovedu: system initialization failed with 0x%x\n", static_cast<unsigned>(result));
    std::exit(1);
  }
  if (_lx_ThreadCreate(&S_ReadyThread, "BoardReady", ReadyTask, 0, S_ReadyStack, sizeof S_ReadyStack, kTaskPriority,
                       kTaskThreshold, kTaskTimeSlice, kStartAtGate) != kLxSuccess) {
    RefuseStart("cannot create the thread that reports readiness");
  }
}
