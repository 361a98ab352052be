// System parameters against the board's NVRAM file, the GUID as reported, self-test results and the SMS
// message flags with their SMS_ATN service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/services.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"

namespace {

using Guid = std::array<uint8_t, kSysGUIDBytes>;

constexpr uint8_t kSystemId = 0;  // the only record the test program registers
constexpr const char* kNVRAMFile = "/flash/data0/nvram_ps.bin";
constexpr std::streamoff kRecordHeader = 8;  // behind the storage header
// The record has a header of two bytes, the state byte at file offset 8 and the checksum at offset
// 9, so its data starts at offset 10.
constexpr std::streamoff kRecordData = kRecordHeader + 2;
constexpr Guid kCounting = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Reads the file directly, past the storage layer, so a test sees what was really written. A
// missing or short file raises no error here: the bytes not read stay zero and the caller's
// compare fails.
std::vector<uint8_t> FileBytes(std::streamoff offset, size_t count) {
  std::ifstream file(kNVRAMFile, std::ios::binary);
  std::vector<uint8_t> bytes(count, 0);
  file.seekg(offset);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

// Opening for both input and output keeps the rest of the file; output alone would truncate it.
// The storage layer does not notice the change, so a checksum is not brought up to date.
void PokeFile(std::streamoff offset, uint8_t value) {
  std::fstream file(kNVRAMFile, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.put(static_cast<char>(value));
}

// Layout of the record data: the slave address in byte 0, the GUID in bytes 1 to 16, zeros in
// whatever follows.
std::vector<uint8_t> Record(uint8_t address, const Guid& guid) {
  std::vector<uint8_t> record(kSystemPSRecordBytes);
  record[0] = address;
  std::copy(guid.begin(), guid.end(), record.begin() + 1);
  return record;
}

// A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
// record stored before.
void Store(uint8_t address, const Guid& guid) {
  ASSERT_EQ(PSMgrUpdate(kSystemId, Record(address, guid).data(), 0), kPSOk);
}

// The platform's own answer comes first; the constant counts only when the call returns something
// other than 0.
uint8_t DefaultAddress() {
  uint8_t address = 0;
  return RawIPMBGetDefaultSA(0, &address) == 0 ? address : kDefaultBMCSlaveAddress;
}

Guid DefaultGuid() {
  Guid guid{};
  RawMgtCtlrGetDevID(guid.data());
  // The default GUID is what the call above filled in, except for its last byte, which the
  // services are expected to have as zero.
  guid[15] = 0;
  return guid;
}

// The GUID in stored order, whatever the platform reports.
Guid StoredOrder(const Guid& reported) {
  // Reverses the first three fields, of 4, 2 and 2 bytes, and leaves bytes 8 to 15 alone. Doing it
  // twice gives the input back, so the same steps turn a reported GUID into a stored one: 33 22 11
  // 00 becomes 00 11 22 33.
  Guid stored = reported;
  std::reverse(stored.begin(), stored.begin() + 4);
  std::reverse(stored.begin() + 4, stored.begin() + 6);
  std::reverse(stored.begin() + 6, stored.begin() + 8);
  return stored;
}

Guid ReportedGuid() {
  Guid guid{};
  GetSysGUID(guid.data());
  return guid;
}

// While the storage lock is held elsewhere every load and write answers busy.
class StorageHeld {
 public:
  // Tied to a scope, so the lock is given back even when an assertion ends the test early and
  // later tests find the storage free.
  StorageHeld() { EXPECT_EQ(PSLock(kLxWaitForever), kPSOk); }
  ~StorageHeld() { PSUnlock(); }
};

TEST(SystemParameters, AMissingOrDamagedRecordIsReplacedByTheDefaults) {
  const struct {
    const char* what;
    std::streamoff offset;
    uint8_t value;
  } damages[] = {{"record marked empty", kRecordHeader, 0x00}, {"checksum wrong", kRecordHeader + 1, 0x5A}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Each round starts from a good record with values of its own, so a record wrongly accepted
    // after the damage would show up as address 0x30 and the counting GUID.
    Store(0x30, kCounting);
    PokeFile(damage.offset, damage.value);
    EXPECT_EQ(SysParamInit(), 0);
    EXPECT_EQ(GetControllerAddress(), DefaultAddress());
    EXPECT_EQ(StoredOrder(ReportedGuid()), DefaultGuid());
    EXPECT_EQ(FileBytes(kRecordData, kSystemPSRecordBytes), Record(DefaultAddress(), DefaultGuid()));
    std::vector<uint8_t> loaded(kSystemPSRecordBytes);
    EXPECT_EQ(PSMgrLoad(kSystemId, loaded.data()), kPSOk) << "the defaults were written with their checksum";
  }
}

TEST(SystemParameters, AGoodRecordIsTakenIntoRam) {
  Store(0x30, kCounting);
  // Switched on beforehand so that the last check proves SysParamInit switches it off.
  SetManufacturingTestMode(1);
  EXPECT_EQ(SysParamInit(), 0);
  EXPECT_EQ(GetControllerAddress(), 0x30);
  EXPECT_EQ(StoredOrder(ReportedGuid()), kCounting);
  EXPECT_EQ(IsInManufacturingTestMode(), 0u);
}

// The storage busy, or the NVRAM unreadable (a folder stands where its file was), says nothing about the
// record: the start goes on with defaults in RAM and the stored record survives untouched.
void HoldStorage() { EXPECT_EQ(PSLock(kLxWaitForever), kPSOk); }
// Plain functions instead of StorageHeld, because the table below needs a pair of pointers it can
// call at two separate points of the loop.
void ReleaseStorage() { PSUnlock(); }
const std::string kHiddenNVRAMFile = std::string(kNVRAMFile) + ".hidden";
// The rename has to come first, since mkdir fails while the name is taken. With a directory under
// that name, opening it for writing fails too, so no new file can appear there.
void HideNVRAMFile() {
  ASSERT_EQ(std::rename(kNVRAMFile, kHiddenNVRAMFile.c_str()), 0);
  ASSERT_EQ(mkdir(kNVRAMFile, 0700), 0);
}
// The reverse order of hiding: a file cannot be renamed onto a directory, so the directory goes
// first. rmdir also fails if anything was put inside.
void RestoreNVRAMFile() {
  ASSERT_EQ(rmdir(kNVRAMFile), 0);
  ASSERT_EQ(std::rename(kHiddenNVRAMFile.c_str(), kNVRAMFile), 0);
}

TEST(SystemParameters, ALoadThatSaysNothingGivesDefaultsAndKeepsTheRecord) {
  const struct {
    const char* what;
    void (*block)();
    void (*unblock)();
    PSResult result;
  } cases[] = {{"storage busy", HoldStorage, ReleaseStorage, kPSBusy},
               {"NVRAM unreadable", HideNVRAMFile, RestoreNVRAMFile, kPSNVRAMError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(0x30, kCounting);
    c.block();
    std::vector<uint8_t> loaded(kSystemPSRecordBytes);
    EXPECT_EQ(PSMgrLoad(kSystemId, loaded.data()), c.result);
    EXPECT_EQ(SysParamInit(), 0);
    EXPECT_EQ(GetControllerAddress(), DefaultAddress());
    EXPECT_EQ(StoredOrder(ReportedGuid()), DefaultGuid());
    // Unblocking must come before the file is read: in the second case the path is still a
    // directory until then and FileBytes would return zeros.
    c.unblock();
    EXPECT_EQ(FileBytes(kRecordData, kSystemPSRecordBytes), Record(0x30, kCounting));
    uint8_t stored = 0;
    // GetBMCSA answers from the stored record and not from RAM, where SysParamInit has just put
    // the default address.
    EXPECT_EQ(GetBMCSA(&stored), kCommonOk);
    EXPECT_EQ(stored, 0x30);
  }
}

TEST(SystemParameters, GuidFieldsAreReversedOnThisPlatform) {
  ASSERT_EQ(SetSysGUID(kCounting.data()), kCommonOk);
  // The fields turn one by one: 00 11 22 33 is reported as 33 22 11 00, 44 55 as 55 44 and 66 77
  // as 77 66.
  const Guid expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(ReportedGuid(), expected);
  // The file keeps the bytes in the order they were passed in; the extra 1 skips the slave
  // address.
  EXPECT_EQ(FileBytes(kRecordData + 1, kSysGUIDBytes), std::vector<uint8_t>(kCounting.begin(), kCounting.end()));
}

TEST(SystemParameters, AnUnchangedGuidWritesNothingAndAFailedWriteChangesNothing) {
  ASSERT_EQ(SetSysGUID(kCounting.data()), kCommonOk);
  Guid other = kCounting;
  // Only the last byte differs, so the check for an unchanged GUID has to compare all 16 bytes to
  // notice it.
  other[15] = 0x01;
  const StorageHeld held;  // any write now fails
  // With writes blocked, success is possible only if the equal GUID is recognised and no write is
  // tried.
  EXPECT_EQ(SetSysGUID(kCounting.data()), kCommonOk);
  EXPECT_EQ(SetSysGUID(other.data()), 1u);
  // The value in RAM may change only after the write succeeded; otherwise RAM and record would
  // disagree until the next start. The slave address below follows the same rule.
  EXPECT_EQ(StoredOrder(ReportedGuid()), kCounting);
  const uint8_t before = GetControllerAddress();
  EXPECT_EQ(SetBMCSA(0x44), 1u);
  EXPECT_EQ(GetControllerAddress(), before);
}

TEST(SystemParameters, SlaveAddressAndIpmbAddress) {
  SetControllerIPMBAddress(0x50);
  ASSERT_EQ(SetBMCSA(0x42), 0u);
  EXPECT_EQ(GetControllerAddress(), 0x42);
  EXPECT_EQ(GetControllerIPMBAddress(), 0x50) << "SetBMCSA leaves the IPMB address";
  uint8_t stored = 0;
  EXPECT_EQ(GetBMCSA(&stored), kCommonOk);
  EXPECT_EQ(stored, 0x42);

  // Once marked as not set, the IPMB address takes over the controller address, here 0x22. From
  // then on it counts as set, so the change to 0x24 does not move it.
  SetControllerIPMBAddress(kIPMBAddressNotSet);
  SetControllerAddress(0x22);
  EXPECT_EQ(GetControllerIPMBAddress(), 0x22);
  SetControllerAddress(0x24);
  EXPECT_EQ(GetControllerIPMBAddress(), 0x22) << "the IPMB address keeps what it took";
}

// The rows depend on their order, as each expected value builds on the state left by the row
// before. Code 0x57 ORs its detail bits, 01 then 04 giving 05, while 0x58 replaces code and
// detail. The 0x57/02 at the end yields 02, so the earlier 05 does not come back.
TEST(SelfTest, CorruptedDeviceBitsAccumulateAndFatalReplaces) {
  const struct {
    uint8_t code, detail, wantCode, wantDetail;
  } steps[] = {
      {0x58, 0x00, 0x58, 0x00},  // a known start, whatever ran before
      {0x57, 0x01, 0x57, 0x01}, {0x57, 0x04, 0x57, 0x05},
      {0x58, 0x00, 0x58, 0x00}, {0x55, 0x00, 0x58, 0x00},  // refused, only logged
      {0x12, 0xFF, 0x58, 0x00}, {0x57, 0x02, 0x57, 0x02},
  };
  for (const auto& step : steps) {
    SetStdSelfTestError(step.code, step.detail);
    uint8_t code = 0, detail = 0;
    GetStdSelfTestError(&code, &detail);
    EXPECT_EQ(code, step.wantCode) << "after " << int(step.code) << "/" << int(step.detail);
    EXPECT_EQ(detail, step.wantDetail) << "after " << int(step.code) << "/" << int(step.detail);
  }
}

TEST(SelfTest, ExtendedMasksCollectBitsPerKindAndWord) {
  SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestDiscreteInitFailed);
  SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestFanCtrlInitFailed);
  SetSelfTestError(kSelfTestKindDevice, 2, 0xFFFFFFFF);  // no third word
  SetSelfTestError(kSelfTestKindExtended, 1, 0x8);
  SetSelfTestError(0x81, 0, 0xFFFFFFFF);

  uint32_t words[2] = {};
  GetSelfTestError(kSelfTestKindDevice, words);
  // Bits are only ever added in these calls and earlier code in the process may have set others,
  // so the check masks out bits 10 and 12 instead of comparing the whole word.
  EXPECT_EQ(words[0] & 0x1400u, 0x1400u);
  GetSelfTestError(kSelfTestKindExtended, words);
  EXPECT_EQ(words[1] & 0x8u, 0x8u);
  // Filled with 7 so that any write for the unknown kind would be seen, even one of zeros.
  uint32_t untouched[2] = {7, 7};
  GetSelfTestError(0x81, untouched);
  EXPECT_EQ(untouched[0], 7u);
  EXPECT_EQ(untouched[1], 7u);
}

// ---- SMS flags ----

std::mutex g_atnLock;
// Guarded by g_atnLock; holds the states passed to the service in the order of the calls.
std::vector<uint32_t> g_atnCalls;

void RecordATN(uint32_t state) {
  const std::lock_guard lock(g_atnLock);
  g_atnCalls.push_back(state);
}

// Swapping empties the log, so each check sees only the calls made since the one before.
std::vector<uint32_t> TakeCalls() {
  const std::lock_guard lock(g_atnLock);
  std::vector<uint32_t> calls;
  calls.swap(g_atnCalls);
  return calls;
}

// Runs the high-speed event task's pass here; false when no SMS event was raised.
bool RunEventTask(LxWaitOption wait = 100) { return GPEventServeOnce(kGPEventGroupHiSpeed, wait); }

std::array<uint8_t, kSMSFlagCount> Flags() {
  std::array<uint8_t, kSMSFlagCount> flags{};
  GetSMSMessageFlags(flags.data());
  return flags;
}

TEST(SMSFlags, AtnFollowsTheFlagsThroughTheEventTask) {
  ASSERT_EQ(SysParamInit(), 0);  // clears the flags and registers the SMS event
  Register_SMS_ATN_Service(RecordATN);
  TakeCalls();

  // Valid flags run from 0 to 7; 8 must change nothing, call no service and raise no event.
  SetSMSMessageFlag(8);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(RunEventTask(kLxNoWait));
  EXPECT_EQ(Flags(), (std::array<uint8_t, kSMSFlagCount>{}));

  SetSMSMessageFlag(kSMSFlagWatchdogPreTimeout);
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{1}) << "setting asserts at once";
  // One change reports twice: at once from the setter and again when the event task works out the
  // state from the flags.
  ASSERT_TRUE(RunEventTask());
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{1});

  SetSMSMessageFlag(kSMSFlagReceiveMessage);
  ASSERT_TRUE(RunEventTask());
  TakeCalls();
  // Clearing one flag while another is set makes no call of its own. The event task still runs and
  // reports 1, as flag 3 remains.
  ClearSMSMessageFlag(kSMSFlagReceiveMessage);
  EXPECT_TRUE(TakeCalls().empty()) << "flag 3 is still set";
  ASSERT_TRUE(RunEventTask());
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{1});
  EXPECT_EQ(Flags(), (std::array<uint8_t, kSMSFlagCount>{0, 0, 0, 1, 0, 0, 0, 0}));

  const uint8_t mask[kSMSFlagCount] = {0, 0, 0, 1, 0, 0, 0, 0};
  // A 1 in the mask clears the flag at that position. This was the last one set, so 0 is reported
  // at once and again by the task.
  ClearSMSMessageFlagEx(mask);
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{0});
  ASSERT_TRUE(RunEventTask());
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{0});

  // Only raises the event; the service hears the current state when the task runs.
  EXPECT_EQ(SyncSMS_ATN_Status(), kGPEventSet);
  ASSERT_TRUE(RunEventTask());
  EXPECT_EQ(TakeCalls(), std::vector<uint32_t>{0});
}

TEST(SMSFlags, WithoutAServiceOnlyTheFlagsChange) {
  ASSERT_EQ(SysParamInit(), 0);
  // Needed because a registration outlasts its test and RecordATN could still be in place from the
  // one above.
  Register_SMS_ATN_Service(nullptr);
  SetSMSMessageFlag(kSMSFlagEventBufferFull);
  EXPECT_EQ(Flags(), (std::array<uint8_t, kSMSFlagCount>{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(RunEventTask(kLxNoWait));
  ClearSMSMessageFlag(kSMSFlagEventBufferFull);
  EXPECT_FALSE(RunEventTask(kLxNoWait));
  EXPECT_TRUE(TakeCalls().empty());
}

}  // namespace
