// The system information's blocks: the memory copy that Get answers from, the persistent record behind
// parameters 1-3 (each 16-byte block with its own checksum, written and read one block at a time), the
// set-in-progress state and the power callback that clears it.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "app/system_info.h"
#include "core/system_objects.h"
#include "ipmistack/command.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"

namespace {

constexpr int kPSAttempts = 3;
constexpr uint8_t kNoPSID = 0xFF;
constexpr uint8_t kStoredParameters = 3;  // parameters 1-3
constexpr uint8_t kMemoryParameters = 4;  // parameters 1-4

struct StoredBlock {
  uint8_t data[kSysInfoBlockBytes];
  uint8_t checksum;
};
static_assert(sizeof(StoredBlock) == kSysInfoStoredBlockBytes);

// The persistent record as it lies in the NVRAM; only one block of it is read or written at a time.
struct SysInfoPSRecord {
  StoredBlock blocks[kStoredParameters][kSysInfoBlocks];
  uint8_t reserved[3];
};
static_assert(sizeof(SysInfoPSRecord) == kSysInfoPSRecordBytes, "the system information record is 156 bytes");

// The set-in-progress state is shared with the power callback's thread, so it is an atomic of its own.
struct SysInfoMemory {
  StoredBlock blocks[kMemoryParameters][kSysInfoBlocks];
};
static_assert(sizeof(SysInfoMemory) <= kSysInfoMemoryBytes);

std::atomic<uint8_t> S_u8MemoryId{0};
std::atomic<uint8_t> S_u8PSID{kNoPSID};
SysInfoMemory* S_pMemory = nullptr;
// Set and Get run on the dispatcher, the host may call the setters and getters from anywhere.
std::mutex S_BlocksLock;
std::atomic<uint8_t> S_u8SetInProgress{kSetComplete};

PowerMgrAfterStateChangeCB S_sPowerNode{SysInfoOnPowerStateChange, nullptr};

uint16_t BlockOffset(uint8_t parameter, uint8_t setSelector) {
  static_assert(offsetof(SysInfoPSRecord, blocks[1][0]) == kSysInfoStoredParameterBytes);
  return static_cast<uint16_t>((parameter - kSysInfoFirmwareVersion) * kSysInfoStoredParameterBytes +
                               setSelector * kSysInfoStoredBlockBytes);
}

bool IsStored(uint8_t parameter) { return parameter >= kSysInfoFirmwareVersion && parameter <= kSysInfoPrimaryOSName; }

bool WriteBlock(uint8_t parameter, uint8_t setSelector, const StoredBlock& block) {
  for (int attempt = 0; attempt < kPSAttempts; ++attempt) {
    if (PSMgrWrite(S_u8PSID.load(), BlockOffset(parameter, setSelector), sizeof block, &block) == kPSOk) return true;
  }
  return false;
}

bool ReadBlock(uint8_t parameter, uint8_t setSelector, StoredBlock& block) {
  for (int attempt = 0; attempt < kPSAttempts; ++attempt) {
    if (PSMgrRead(S_u8PSID.load(), BlockOffset(parameter, setSelector), sizeof block, &block) == kPSOk) return true;
  }
  return false;
}

bool ChecksumHolds(const StoredBlock& block) { return CalcChecksum(kSysInfoBlockBytes, block.data) == block.checksum; }

// A block the host never wrote reads as zeros with a zero checksum, which no write produces (an empty
// block's checksum is AAh). It is empty, not damaged: a parameter set in block 0 alone survives a restart.
bool NeverWritten(const StoredBlock& block) {
  return block.checksum == 0 &&
         std::all_of(std::begin(block.data), std::end(block.data), [](uint8_t b) { return b == 0; });
}

// One damaged block empties its whole parameter, so that no half-old string is answered.
void LoadParameter(uint8_t parameter) {
  StoredBlock(&blocks)[kSysInfoBlocks] = S_pMemory->blocks[parameter - kSysInfoFirmwareVersion];
  for (uint8_t set = 0; set < kSysInfoBlocks; ++set) {
    if (!ReadBlock(parameter, set, blocks[set]) || !(ChecksumHolds(blocks[set]) || NeverWritten(blocks[set]))) {
      std::memset(blocks, 0, sizeof blocks);
      return;
    }
  }
}

bool SetBlock(uint8_t parameter, uint8_t setSelector, const uint8_t* data) {
  if (setSelector > kSysInfoLastSetSelector || data == nullptr || S_pMemory == nullptr) return false;
  StoredBlock block{};
  std::memcpy(block.data, data, kSysInfoBlockBytes);
  block.checksum = CalcChecksum(kSysInfoBlockBytes, block.data);
  const std::lock_guard lock(S_BlocksLock);
  if (IsStored(parameter) && !WriteBlock(parameter, setSelector, block)) return false;
  S_pMemory->blocks[parameter - kSysInfoFirmwareVersion][setSelector] = block;
  return true;
}

bool GetBlock(uint8_t parameter, uint8_t setSelector, uint8_t* out) {
  if (setSelector > kSysInfoLastSetSelector || out == nullptr || S_pMemory == nullptr) return false;
  const std::lock_guard lock(S_BlocksLock);
  std::memcpy(out, S_pMemory->blocks[parameter - kSysInfoFirmwareVersion][setSelector].data, kSysInfoBlockBytes);
  return true;
}

uint32_t Result(bool done) { return done ? kSysInfoOk : kSysInfoFailed; }

void ClearParameter(uint8_t parameter) {
  std::memset(S_pMemory->blocks[parameter - kSysInfoFirmwareVersion], 0, sizeof(StoredBlock) * kSysInfoBlocks);
}

// The power manager links the node for good; linking it twice would loop its list.
void SysInfoRegisterPowerCBFunc() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&S_sPowerNode));
  });
}

}  // namespace

uint32_t CalcGlobalSysInfoMemSize(uint8_t memoryId) {
  S_u8MemoryId.store(memoryId);
  return kSysInfoMemoryBytes;
}

uint8_t RegisterSystemInfoPSID(void) {
  S_u8PSID.store(RegisterPSTableIndex(kSysInfoPSRecordBytes));
  return S_u8PSID.load();
}

uint8_t GlobalSysInfoInit(void) {
  // Taken once for the process; a second start reloads into the same bytes.
  if (S_pMemory == nullptr) {
    S_pMemory = static_cast<SysInfoMemory*>(MemAlloc(S_u8MemoryId.load(), kSysInfoMemoryBytes));
  }
  // Without its memory every command would write through a null pointer: the start stops here instead.
  if (S_pMemory == nullptr) return kInitRowFailed;
  {
    const std::lock_guard lock(S_BlocksLock);
    for (uint8_t parameter = kSysInfoFirmwareVersion; parameter <= kSysInfoPrimaryOSName; ++parameter) {
      LoadParameter(parameter);
    }
    ClearParameter(kSysInfoOSName);
  }
  S_u8SetInProgress.store(kSetComplete);
  SysInfoRegisterPowerCBFunc();
  return kInitRowOk;
}

uint8_t ResetSysInfoToDefault(void) {
  if (S_pMemory == nullptr) return 0;
  const StoredBlock empty{{}, CalcChecksum(kSysInfoBlockBytes, StoredBlock{}.data)};
  const std::lock_guard lock(S_BlocksLock);
  for (uint8_t parameter = kSysInfoFirmwareVersion; parameter <= kSysInfoOSName; ++parameter) {
    for (uint8_t set = 0; set < kSysInfoBlocks && IsStored(parameter); ++set) WriteBlock(parameter, set, empty);
    ClearParameter(parameter);
  }
  return 0;
}

uint32_t SetSysFWVersion(uint8_t setSelector, const uint8_t* block) {
  return Result(SetBlock(kSysInfoFirmwareVersion, setSelector, block));
}
uint32_t SetSysName(uint8_t setSelector, const uint8_t* block) {
  return Result(SetBlock(kSysInfoSystemName, setSelector, block));
}
uint32_t SetSysPrimaryOSName(uint8_t setSelector, const uint8_t* block) {
  return Result(SetBlock(kSysInfoPrimaryOSName, setSelector, block));
}
uint32_t SetSysOSName(uint8_t setSelector, const uint8_t* block) {
  return Result(SetBlock(kSysInfoOSName, setSelector, block));
}
uint32_t GetSysFWVersion(uint8_t setSelector, uint8_t* block) {
  return Result(GetBlock(kSysInfoFirmwareVersion, setSelector, block));
}
uint32_t GetSysName(uint8_t setSelector, uint8_t* block) {
  return Result(GetBlock(kSysInfoSystemName, setSelector, block));
}
uint32_t GetSysPrimaryOSName(uint8_t setSelector, uint8_t* block) {
  return Result(GetBlock(kSysInfoPrimaryOSName, setSelector, block));
}
uint32_t GetSysOSName(uint8_t setSelector, uint8_t* block) {
  return Result(GetBlock(kSysInfoOSName, setSelector, block));
}

uint8_t SetSetInProgress(uint8_t value) {
  if (value > kSetInProgress) return kSysInfoParamNotSupported;
  if (value == kSetInProgress) {
    uint8_t expected = kSetComplete;
    return S_u8SetInProgress.compare_exchange_strong(expected, kSetInProgress) ? kCcOk : kSysInfoSetAlreadyInProgress;
  }
  S_u8SetInProgress.store(value);
  return kCcOk;
}

void GetSetInProgress(uint8_t* out) {
  if (out != nullptr) *out = S_u8SetInProgress.load();
}

void SysInfoOnPowerStateChange(uint8_t code) {
  if (code == kPowerStateChangeOff || code == kPowerStateChangeResetDone) S_u8SetInProgress.store(kSetComplete);
}
