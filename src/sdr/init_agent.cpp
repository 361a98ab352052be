// The SDR initialization agent: its start, which asks the sensor scanner to run it, and its run, which walks
// the repository once, rebuilds the sensor manager's tables and reports size, free space and record count.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/platform_family.h"
#include "core/services.h"
#include "core/system_objects.h"
#include "event/sel_record.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/device_table.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"
#include "platform/sensor_manager.h"
#include "sdr/init_agent_internal.h"
#include "sdr/sdr.h"

namespace {

// Completion codes of a run.
constexpr uint32_t kRunDone = 0;
constexpr uint32_t kRunNoRecords = 1;
constexpr uint32_t kRunNoArea = 2;
constexpr uint32_t kRunBadFile = 3;

constexpr uint8_t kInitAgentOk = 0;
constexpr uint8_t kInitAgentTriggerFailed = 1;
constexpr uint8_t kInitAgentNoMemory = 3;

constexpr NVRAMDeviceID kSDRDevice = 1;
constexpr uint8_t kSelfTestSdrEmpty = 0x08;
constexpr uint32_t kSelfTestNoPowerUnitSensor = 0x0100;
constexpr uint32_t kSelfTestNoWatchdogSensor = 0x0200;
constexpr uint16_t kMaxReadingsPerScan = 5;
constexpr uint32_t kLogCategoryInitAgent = 0xC000;
constexpr int32_t kInitAgentFileId = 0x1D0001;
constexpr int32_t kDelayedTriggerLine = 1941;
constexpr int32_t kTriggerLine = 2092;
constexpr auto kKelvaneDelay = std::chrono::seconds(120);
constexpr auto kKelvaneIdentityDelay = std::chrono::seconds(1);
constexpr int kFileSizeReports = 3;

std::atomic<InitAgentCallbackFunction> S_pInitAgentCallback{nullptr};
std::atomic<InitAgentCallbackFunction> G_pOnReadSDRFunc{nullptr};

void CallHook(uint32_t phase, uintptr_t argument, uint32_t* out) {
  const InitAgentCallbackFunction hook = S_pInitAgentCallback.load();
  if (hook != nullptr) hook(phase, argument, out);
}

LxStatus TriggerRun() { return _lx_EventFlagsSet(GetSensorScanEventFlag(), G_u32InitAgentEventID.load(), kLxOr); }

void DelayedTrigger() {
  std::this_thread::sleep_for(hal_is_iana(kHalPlatformIdentitySelector) != 0 ? kKelvaneIdentityDelay : kKelvaneDelay);
  if (G_sSDRCtrlInfo.u8Status.load() != kInitAgentNotRun) return;
  if (TriggerRun() != kLxSuccess) SystemInitErrorReport(kInitAgentFileId, kDelayedTriggerLine, 0, kInitErrorEventFlags);
}

// The file header as the walk needs it: its length, the record count and whether its checksum holds.
struct FileHeader {
  uint8_t u8Length;
  uint16_t u16Count;
  bool bChecksumOk;
};
bool ReadFileHeader(FileHeader& header) {
  uint8_t bytes[kSDRStoreNewHeaderBytes] = {};
  const bool newHeader = qorv_sdr_is_new_header() != 0;
  header.u8Length = newHeader ? kSDRStoreNewHeaderBytes : kSDRStoreOldHeaderBytes;
  if (qorv_sdr_read_file_header(bytes, header.u8Length) != 0) return false;
  ByteReader in(bytes, header.u8Length);
  const uint32_t checked = header.u8Length - 1u;  // every byte before the checksum
  if (newHeader) {
    in.Skip(5);  // version and layout bytes the store keeps
    header.u16Count = in.U16Le();
  } else {
    header.u16Count = in.U8();
  }
  header.bChecksumOk = CalcChecksum(static_cast<uint16_t>(checked), bytes) == in.U8();
  return in.Ok();
}

// Ties every filled slot to its row of the host sensor table and makes it live.
void RegisterSlots() {
  uint16_t lastScanCount = 0;
  for (uint16_t k = 0; k < G_u16SenCount; ++k) {
    SensorSlotEntry& slot = G_asSensors[k];
    uint16_t tableIndex = 0;
    const SensorTableEntry* row = nullptr;
    if (RawSensorGetInfo(slot.u8SensorNum, slot.u8LUN, &tableIndex, &row) == 0 && row != nullptr) {
      SenMgrSetVRELSensorTblIndex(k, tableIndex);
      slot.u8HostScanInfo = row->scanInfo;
      slot.u32HostDriverInfo = row->driverInfo;
      slot.u16Flags &= static_cast<uint16_t>(~kSlotFlagNotInHostTable);
      const uint16_t scanCount = row->scanCount;
      G_pu16FreqCount[k] = scanCount > lastScanCount ? scanCount - lastScanCount : lastScanCount - scanCount;
      lastScanCount = scanCount;
    }
  }
  for (uint16_t k = 0; k < G_u16SenCount; ++k) {
    uint16_t readings = 0;
    if (raw_sensor_get_multiple_reading_info(G_asSensors[k].u8SensorNum, G_asSensors[k].u8LUN, &readings) != 0) {
      readings = 0;
    }
    if (readings > kMaxReadingsPerScan) readings = kMaxReadingsPerScan;
    g_pu16_multiple_reading[k] = readings;
    sen_db_add_record(k, readings);
  }
}

void SetFreeSpace(uint32_t areaSize, uint32_t used) {
  G_sSDRCtrlInfo.u16FreeSpace.store(static_cast<uint16_t>(used >= areaSize ? 0 : areaSize - used));
}

// The walk over the records. Returns the run's completion code.
uint32_t WalkRecords(uint16_t headerLength, uint32_t areaSize) {
  uint32_t offset = headerLength;
  const uint16_t count = qorv_sdr_rec_count();
  const uint16_t room = G_u16NumOfTotalSdrRecs.load();
  for (uint16_t i = 0; i < count; ++i) {
    if (i >= room) {
      LOG_TRACE(kLogStdout, kLogWarning, "SDR %u and beyond exceed the room for %u records\n", i, room);
      break;
    }
    uint8_t header[kSDRRecordHeaderBytes] = {};
    G_au16SDROffset[i] = static_cast<uint16_t>(offset);
    if (qorv_sdr_read_sdr_header(static_cast<uint16_t>(offset), header) != 0) return kRunBadFile;
    G_psSDRRecTable[G_u16SDRRecTableCount++] = {i, static_cast<uint16_t>(header[0] | header[1] << 8)};
    const uint8_t length = header[sdrpos::kLength];
    if (length > kSDRMaxBodyBytes) return kRunNoRecords;
    if (header[sdrpos::kRecordType] == kSDRTypeMgtCtrlLocator && G_u16MgtCtrlCount < G_u16NumOfControllerSdrRecs) {
      G_au16MgtCtrlList[G_u16MgtCtrlCount++] = static_cast<uint16_t>(offset);
    }
    offset += length + kSDRRecordHeaderBytes + kSDRRecordCRCBytes;
    if (offset > areaSize) break;
    if (SDRParse(i) != kSDROk) {
      G_sSDRCtrlInfo.u16RecordCount.store(i);
      SetFreeSpace(areaSize, offset);
      return kRunBadFile;
    }
  }
  G_sSDRCtrlInfo.u16RecordCount.store(count);
  SetFreeSpace(areaSize, offset);
  return kRunDone;
}

}  // namespace

SDRCtrlInfo G_sSDRCtrlInfo;
std::atomic<uint8_t> G_u8DeviceAvailable{0};
std::atomic<uint32_t> G_u32InitAgentEventID{kSenScnEventInitAgent};

void SDRCtrlInfoClear() {
  G_sSDRCtrlInfo.u8Status.store(0);
  G_sSDRCtrlInfo.u8DeviceSupport.store(0);
  G_sSDRCtrlInfo.u8SensorFlags.store(0);
  G_sSDRCtrlInfo.u16SDRAreaSize.store(0);
  G_sSDRCtrlInfo.u16FreeSpace.store(0);
  G_sSDRCtrlInfo.u16RecordCount.store(0);
}

uint8_t GetInitAgentStatus() { return G_sSDRCtrlInfo.u8Status.load(); }
uint16_t GetSDRCount() { return qorv_sdr_rec_count(); }
uint32_t GetSDRFreeSpace() { return qorv_sdr_free_space(); }
int IsSDRNewHeader() { return qorv_sdr_is_new_header(); }
uint8_t GetSDRAreaHeaderSize() { return qorv_sdr_header_len(); }

void InitAgentRegisterCallbackFunction(InitAgentCallbackFunction function) { S_pInitAgentCallback.store(function); }

void InitAgentCallRecordHook(std::span<const uint8_t> record) {
  const InitAgentCallbackFunction hook = G_pOnReadSDRFunc.load();
  if (hook == nullptr) return;
  const InitAgentRecordDescriptor descriptor = {RecordByte(record, sdrpos::kRecordType), 0,
                                                static_cast<uint32_t>(record.size()), record.data()};
  hook(kInitAgentPhaseRecord, reinterpret_cast<uintptr_t>(&descriptor), nullptr);
}

uint8_t InitAgentInit(void) {
  G_u32InitAgentEventID.store(kSenScnEventInitAgent);
  {
    const std::lock_guard lock(SDRListsLock());
    if (!SDRListsAllocate()) {
      LOG_TRACE(kLogStdout, kLogError, "Something worng about Memory Allocation\n");
      return kInitAgentNoMemory;
    }
  }
  G_sSDRCtrlInfo.u8Status.store(kInitAgentNotRun);
  if (PlatformFamilyIs(PlatformFamily::kKelvane)) {
    std::thread(DelayedTrigger).detach();
    return kInitAgentOk;
  }
  if (TriggerRun() != kLxSuccess) {
    SystemInitErrorReport(kInitAgentFileId, kTriggerLine, 0, kInitErrorEventFlags);
    return kInitAgentTriggerFailed;
  }
  return kInitAgentOk;
}

// The walk; the caller holds the lists' lock.
uint32_t InitAgentImp() {
  SenMgrInit();
  G_u16SenCount = 0;
  G_u16TBSenCnt = 0;
  SDRListsResetRun();
  // The count describes the lists just emptied; a run that ends before the walk must not leave the old one,
  // or other processes are handed offsets of records that are gone.
  G_sSDRCtrlInfo.u16RecordCount.store(0);
  G_sSDRCtrlInfo.u8SensorFlags.store(0);

  uint8_t info[kNVRAMInfoBytes] = {};
  const NVRAMResult nvram = RawNVRAMGetInfo(kSDRDevice, info);
  // Without a usable answer there is no area size to trust.
  if (nvram != kNVRAMOk) return kRunNoArea;
  const uint32_t areaSize = static_cast<uint32_t>(info[0] | info[1] << 8);
  G_sSDRCtrlInfo.u16SDRAreaSize.store(static_cast<uint16_t>(areaSize));

  const uint32_t fileSize = qorv_sdr_file_size();
  if (fileSize == 0 || fileSize > areaSize) {
    for (int i = 0; i < kFileSizeReports; ++i) {
      std::printf("Error: SDR file %u is bigger than I/O table setting %u!!! \n", fileSize, areaSize);
    }
    return kRunNoArea;
  }
  SetFreeSpace(areaSize, 0);
  if (!SDRListsAllocate()) {
    LOG_TRACE(kLogStdout, kLogError, "Something worng about Memory Allocation\n");
    return kRunBadFile;
  }

  FileHeader header = {};
  if (!ReadFileHeader(header)) return kRunBadFile;
  if (!header.bChecksumOk) {
    SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrEmpty);
    return kRunBadFile;
  }
  if (header.u16Count == 0) {
    SetFreeSpace(areaSize, header.u8Length);
    SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrEmpty);
    return kRunNoRecords;
  }

  // The hook is offered the record phase; answering 1 takes it.
  const uint8_t offer[4] = {static_cast<uint8_t>(kInitAgentPhaseRecord), 0, 0, 0};
  uint32_t wantsRecords = 0;
  CallHook(kInitAgentPhaseFileHeader, reinterpret_cast<uintptr_t>(offer), &wantsRecords);
  G_pOnReadSDRFunc.store(wantsRecords == 1 ? S_pInitAgentCallback.load() : nullptr);

  const uint32_t code = WalkRecords(header.u8Length, areaSize);
  if (code != kRunDone) return code;
  RegisterSlots();
  const uint8_t flags = G_sSDRCtrlInfo.u8SensorFlags.load();
  if ((flags & kSDRFlagPowerUnitSensor) == 0) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestNoPowerUnitSensor);
  if ((flags & kSDRFlagWatchdogSensor) == 0) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestNoWatchdogSensor);
  SenMgrRearmAllSensors();
  return kRunDone;
}

void InitAgent(void) {
  G_sSDRCtrlInfo.u8Status.store(kInitAgentRunning);
  CallHook(kInitAgentPhaseBefore, 0, nullptr);
  uint32_t code = kRunDone;
  {
    const std::lock_guard lock(SDRListsLock());
    DisableEvRcv(kEvRcvDisableAll);
    code = InitAgentImp();
    EnableEvRcv(kEvRcvDisableAll);
    EnableAllEventGenerator();
  }
  CallHook(kInitAgentPhaseAfter, reinterpret_cast<uintptr_t>(&code), nullptr);
  rz_warn(kLogCategoryInitAgent, "%s, CompCode:%d\n", "InitAgent", static_cast<int>(code));
  G_sSDRCtrlInfo.u8Status.store(kInitAgentDone);
}
