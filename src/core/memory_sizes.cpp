// The memory-size table: one row per module that takes memory at start, called by SystemInit with its row
// index as the module's memory ID. Rows of modules that are not part of the library yet are not listed.
#include "ipmistack/app.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "ipmistack/ipc.h"
#include "ipmistack/ipmb.h"
#include "ipmistack/kcs.h"
#include "ipmistack/network.h"
#include "ipmistack/pef.h"
#include "ipmistack/sdr.h"
#include "ipmistack/serial.h"
#include "ipmistack/user.h"
#include "network/lan_ip_config.h"
#include "platform/host_lan_channel.h"
#include "platform/sensor_manager.h"

const MemorySizeFunction G_aCalcMemSizeFunctionTable[] = {
    CalcTaskStackSize,            // task stacks
    CalcIPMIMsgQueueSize,         // request queue
    CalcRespMsgQueueSize,         // response queue
    CalcMsgTrackTableSize,        // message tracking
    CalcReceiveMessageQueueSize,  // receive-message queue
    CalcPrjMemSize,               // project tasks
    CalacIPMBBufOutputSMMemSize,  // IPMB channel
    CalacKCSBufOutputSMMemSize,   // KCS channel
    CalacIPMIIPCMemSize,          // local IPC channel
    CalcMemSensorSlots,           // sensor manager
    CalcMemSensorScanBufs,        // sensor manager
    UserInfoCalcMemSize,          // users
    CalcLANIPConfigMemSize,       // LAN IP configuration
    CalcLANChannelMemSize,        // the host's LAN channel driver
    CalcNetworkMemFunc,           // network start: NIC blocks and run-time records
    CalcInitAgentMemSize,         // SDR initialization agent
    CalcGlobalSysInfoMemSize,     // system information
    CalcPEFMemSize,               // PEF
    CalcSerBufOutputSMMemSize,    // serial channel
    nullptr,
};
