// The controller's system parameters (slave address and system GUID, one persistent record), the GUID as
// reported, the self-test results and the manufacturing-test mode.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <span>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/platform_hal.h"

namespace {

using Guid = std::array<uint8_t, kSysGUIDBytes>;

std::atomic<uint8_t> S_u8PSSystemID{kPSInvalidId};
std::atomic<uint8_t> S_u8ControllerAddress{kDefaultBMCSlaveAddress};
std::atomic<uint8_t> S_u8IPMBAddress{kIPMBAddressNotSet};

// The GUID is read by command handlers while another may replace it.
std::mutex S_sGuidLock;
Guid S_au8SysGUID{};

// The code and detail reported by Get Self Test Results.
struct StdSelfTestResult {
  uint8_t u8Code;
  uint8_t u8Detail;
};

std::mutex S_sSelfTestLock;
StdSelfTestResult S_sStdSelfTestResult{kSelfTestNoError, 0};
uint32_t S_au32DeviceSelfTest[kSelfTestWordsPerKind] = {};
uint32_t S_au32ExtendedSelfTest[kSelfTestWordsPerKind] = {};

std::atomic<uint32_t> S_u32ManufacturingTestMode{0};

// The GUID's first three fields (4, 2 and 2 bytes) are reversed unless the platform keeps stored order.
constexpr size_t kGuidSwappedFields[][2] = {{0, 4}, {4, 2}, {6, 2}};

// The record as it lies in the NVRAM: slave address, then the GUID in stored order.
using SystemPSRecord = std::array<uint8_t, kSystemPSRecordBytes>;
static_assert(sizeof(SystemPSRecord) == 17, "the system record is 17 bytes in the NVRAM");

SystemPSRecord BuildRecord(uint8_t address, const Guid& guid) {
  SystemPSRecord record{};
  ByteWriter(record).U8(address).Bytes(guid);
  return record;
}

Guid CurrentGuid() {
  const std::lock_guard lock(S_sGuidLock);
  return S_au8SysGUID;
}

void TakeGuid(const Guid& guid) {
  const std::lock_guard lock(S_sGuidLock);
  S_au8SysGUID = guid;
}

bool StoreRecord(uint8_t address, const Guid& guid) {
  const SystemPSRecord record = BuildRecord(address, guid);
  return PSMgrUpdate(S_u8PSSystemID.load(), record.data(), 0) == kPSOk;
}

// Only a record that is missing or damaged is replaced; a busy lock or an NVRAM error says nothing about
// what is stored, and writing then could destroy a good address and GUID.
bool RecordNeedsDefaults(PSResult result) { return result == kPSRecordInvalid || result == kPSChecksumMismatch; }

void TakeDefaults(PSResult result) {
  uint8_t address = kDefaultBMCSlaveAddress;
  if (RawIPMBGetDefaultSA(0, &address) != kRawOk) address = kDefaultBMCSlaveAddress;
  Guid guid{};  // the device identity fills 15 bytes; the 16th stays 0
  RawMgtCtlrGetDevID(guid.data());
  S_u8ControllerAddress.store(address);
  TakeGuid(guid);
  if (RecordNeedsDefaults(result)) StoreRecord(address, guid);
}

}  // namespace

uint8_t RegisterSystemPSID() {
  S_u8PSSystemID.store(RegisterPSTableIndex(kSystemPSRecordBytes));
  return S_u8PSSystemID.load();
}

uint8_t SysParamInit() {
  S_u32ManufacturingTestMode.store(0);
  InitSMSAPI();
  SystemPSRecord record{};
  const PSResult result = PSMgrLoad(S_u8PSSystemID.load(), record.data());
  if (result != kPSOk) {
    TakeDefaults(result);
    return kInitRowOk;
  }
  ByteReader in(record);
  S_u8ControllerAddress.store(in.U8());
  Guid guid{};
  in.CopyTo(guid);
  TakeGuid(guid);
  return kInitRowOk;
}

uint8_t GetControllerAddress() { return S_u8ControllerAddress.load(); }

void SetControllerAddress(uint8_t address) { S_u8ControllerAddress.store(address); }

uint8_t GetControllerIPMBAddress() {
  uint8_t expected = kIPMBAddressNotSet;
  S_u8IPMBAddress.compare_exchange_strong(expected, GetControllerAddress());
  return S_u8IPMBAddress.load();
}

void SetControllerIPMBAddress(uint8_t address) { S_u8IPMBAddress.store(address); }

uint32_t GetBMCSA(uint8_t* address) {
  SystemPSRecord record{};
  if (address == nullptr || PSMgrLoad(S_u8PSSystemID.load(), record.data()) != kPSOk) return kCommonFailed;
  *address = ByteReader(record).U8();
  return kCommonOk;
}

uint32_t SetBMCSA(uint8_t address) {
  if (!StoreRecord(address, CurrentGuid())) return kCommonFailed;
  S_u8ControllerAddress.store(address);
  return kCommonOk;
}

void GetSysGUID(uint8_t guid[kSysGUIDBytes]) {
  const Guid stored = CurrentGuid();
  std::copy(stored.begin(), stored.end(), guid);
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) return;
  for (const auto& [start, length] : kGuidSwappedFields) std::reverse(guid + start, guid + start + length);
}

uint32_t SetSysGUID(const uint8_t guid[kSysGUIDBytes]) {
  Guid wanted{};
  std::copy(guid, guid + kSysGUIDBytes, wanted.begin());
  if (wanted == CurrentGuid()) return kCommonOk;
  if (!StoreRecord(GetControllerAddress(), wanted)) return kCommonFailed;
  TakeGuid(wanted);
  return kCommonOk;
}

void SetStdSelfTestError(uint8_t code, uint8_t detail) {
  if (code != kSelfTestFatalHardware && code != kSelfTestCorruptedDevice) {
    LOG_TRACE(kLogSyslog, kLogError, "Invalid Value, including invalid Channel ID\n");
    return;
  }
  const std::lock_guard lock(S_sSelfTestLock);
  if (code == kSelfTestCorruptedDevice && S_sStdSelfTestResult.u8Code == kSelfTestCorruptedDevice) {
    S_sStdSelfTestResult.u8Detail |= detail;
    return;
  }
  S_sStdSelfTestResult = {code, detail};
}

void GetStdSelfTestError(uint8_t* code, uint8_t* detail) {
  const std::lock_guard lock(S_sSelfTestLock);
  if (code != nullptr) *code = S_sStdSelfTestResult.u8Code;
  if (detail != nullptr) *detail = S_sStdSelfTestResult.u8Detail;
}

namespace {

uint32_t* SelfTestWords(uint32_t kind) {
  if (kind == kSelfTestKindDevice) return S_au32DeviceSelfTest;
  if (kind == kSelfTestKindExtended) return S_au32ExtendedSelfTest;
  return nullptr;
}

}  // namespace

void SetSelfTestError(uint32_t kind, uint32_t index, uint32_t bits) {
  const std::lock_guard lock(S_sSelfTestLock);
  uint32_t* words = SelfTestWords(kind);
  if (words == nullptr || index >= kSelfTestWordsPerKind) return;
  words[index] |= bits;
}

void GetSelfTestError(uint32_t kind, uint32_t out[kSelfTestWordsPerKind]) {
  const std::lock_guard lock(S_sSelfTestLock);
  const uint32_t* words = SelfTestWords(kind);
  if (words == nullptr || out == nullptr) return;
  std::copy(words, words + kSelfTestWordsPerKind, out);
}

void SetManufacturingTestMode(uint32_t mode) { S_u32ManufacturingTestMode.store(mode); }

uint32_t IsInManufacturingTestMode() { return S_u32ManufacturingTestMode.load(); }
