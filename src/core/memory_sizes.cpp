// The memory-size table: one row per module that takes memory at start, called by SystemInit with its row
// index as the module's memory ID.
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
    CalcTaskStackSize,            // 0 task stacks
    CalcIPMIMsgQueueSize,         // 1 request queue
    CalcRespMsgQueueSize,         // 2 response queue
    CalcMsgTrackTableSize,        // 3 message tracking
    CalcReceiveMessageQueueSize,  // 4 receive-message queue
    CalcPrjMemSize,               // 5 project tasks
    CalacIPMBBufOutputSMMemSize,  // 6 IPMB channel
    CalacKCSBufOutputSMMemSize,   // 7 KCS channel
    CalacIPMIIPCMemSize,          // 8 local IPC channel
    CalcMemSensorSlots,           // 9 sensor manager
    CalcMemSensorScanBufs,        // 10 sensor manager
    CalcSerBufOutputSMMemSize,    // 11 serial channel
    CalcGlobalSysInfoMemSize,     // 12 system information
    UserInfoCalcMemSize,          // 13 users
    CalcLANIPConfigMemSize,       // 14 LAN IP configuration
    CalcNetworkMemFunc,           // 15 network start: NIC blocks and run-time records
    CalcLANChannelMemSize,        // 16 the host's LAN channel driver
    CalcInitAgentMemSize,         // 17 SDR initialization agent
    CalcPEFMemSize,               // 18 PEF
    nullptr,
};
