// PEF's run-time state as the intake finds it before PEF has started: not ready, nothing processed, no
// postponement, no timer and no events registered. PEF's start replaces these values.
#include "pef/pef_queue.h"

std::atomic<uint8_t> G_u8PEFFlags{0};
std::atomic<uint8_t> G_u8PEFState{kPEFStateNotStarted};
std::atomic<bool> G_bPEFEnabled{false};
std::atomic<uint8_t> G_u8PEFPostponeCountdown{kPEFPostponeNone};
std::atomic<bool> G_bPEFSoftwareIDUpdated{false};
std::atomic<bool> G_bPEFBMCIDUpdated{false};
std::atomic<uint16_t> G_u16PEFLastSoftwareProcessedID{kSELRecordIDLast};
std::atomic<uint16_t> G_u16PEFLastBMCProcessedID{kSELRecordIDLast};
LxSemaphore G_sPEFSemaphore = nullptr;
LxTimer G_sPEFPostponeTimer = nullptr;
std::atomic<uint32_t> G_u32PEFStateMachineEventBit{kPEFNoEventBit};
std::atomic<uint32_t> G_u32PEFEventRcvrEventBit{kPEFNoEventBit};
SELRecord G_sPEFCurrentRecord{};
