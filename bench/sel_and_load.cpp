// Two figures of the benchmark client that load the firmware rather than time one round trip: reading the
// SEL when it holds ten entries and when it is full, and the firmware's memory under a million requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "core/byte_io.h"
#include "measure.h"
#include "rmcp_plus.h"
#include "sel/sel.h"

namespace bench {
namespace {

constexpr size_t kPacketRoom = 300;

// ---- the SEL over KCS ----

constexpr uint8_t kCmdGetSelInfo = 0x40;
constexpr uint8_t kCmdReserveSel = 0x42;
constexpr uint8_t kCmdGetSelEntry = 0x43;
constexpr uint8_t kCmdAddSelEntry = 0x44;
constexpr uint8_t kCmdClearSel = 0x47;
constexpr uint8_t kClearInitiate = 0xAA;
constexpr uint16_t kLastEntry = 0xFFFF;
constexpr uint8_t kWholeRecord = 0xFF;
// A system event record of a made-up temperature sensor: an upper non-critical crossing, going high.
constexpr uint8_t kSystemEventRecord = 0x02;
constexpr uint16_t kGeneratorSoftwareId = 0x0041;
constexpr uint8_t kEvMRev = 0x04;
constexpr uint8_t kSensorTypeTemperature = 0x01;
constexpr uint8_t kBenchSensorNumber = 0xB0;
constexpr uint8_t kThresholdEventType = 0x01;
constexpr uint8_t kUpperNonCriticalHigh = 0x07;
constexpr size_t kSelRecordBytes = 16;
constexpr int kSmallEntries = 10;
constexpr int kSmallPasses = 50;
constexpr int kFullPasses = 5;

std::optional<Answer> KcsCall(int fd, uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {}) {
  Bytes request = {static_cast<uint8_t>(netFn << 2), cmd};
  request.insert(request.end(), data.begin(), data.end());
  if (!SendAll(fd, request)) return std::nullopt;
  uint8_t buffer[kPacketRoom];
  for (;;) {
    const ssize_t got = Receive(fd, buffer, kAnswerMs);
    if (got < 0) return std::nullopt;
    // The answer to this request, not a late one to another.
    constexpr ssize_t kCodeAt = 2;
    if (got > kCodeAt && buffer[0] >> 2 == netFn + 1 && buffer[1] == cmd) {
      return Answer{.code = buffer[kCodeAt], .data = Bytes(buffer + kCodeAt + 1, buffer + got)};
    }
  }
}

// The answer, asked again while the BMC is busy; fails unless it is 00h.
Answer KcsMust(int fd, uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {}) {
  std::optional<Answer> answer = KcsCall(fd, netFn, cmd, data);
  while (answer && answer->code == kCcBusy) answer = KcsCall(fd, netFn, cmd, data);
  if (!answer) Fail("SEL command " + std::to_string(cmd) + " went unanswered");
  if (answer->code != 0) Fail("SEL command " + std::to_string(cmd) + " answered " + std::to_string(answer->code));
  return *answer;
}

struct SelInfo {
  uint16_t entries;
  uint16_t freeBytes;
};
SelInfo GetSelInfo(int fd) {
  const Answer answer = KcsMust(fd, kNetFnStorage, kCmdGetSelInfo);
  ByteReader in(answer.data);
  in.Skip(1);
  const SelInfo info{.entries = in.U16Le(), .freeBytes = in.U16Le()};
  if (!in.Ok()) Fail("Get SEL Info is short");
  return info;
}

// Erases the SEL and waits for the erase to end: a reservation is refused while it runs, and the BMC then
// logs the erase itself, which the wait takes in.
void ClearSel(int fd) {
  const Answer reservation = KcsMust(fd, kNetFnStorage, kCmdReserveSel);
  if (reservation.data.size() < 2) Fail("Reserve SEL is short");
  const uint8_t request[] = {reservation.data[0], reservation.data[1], 'C', 'L', 'R', kClearInitiate};
  KcsMust(fd, kNetFnStorage, kCmdClearSel, request);
  for (;;) {
    const std::optional<Answer> answer = KcsCall(fd, kNetFnStorage, kCmdReserveSel);
    if (!answer) Fail("Reserve SEL went unanswered");
    if (answer->code != 0 && answer->code != kCcSELEraseInProgress && answer->code != kCcBusy) {
      Fail("Reserve SEL answered " + std::to_string(answer->code));
    }
    if (answer->code == 0) break;
  }
  constexpr Nanoseconds kRecordWaitNs = 3000000000;
  for (const Nanoseconds end = Now() + kRecordWaitNs; GetSelInfo(fd).entries == 0 && Now() < end;) {
  }
}

std::optional<Answer> AddRecord(int fd, uint16_t serial) {
  uint8_t record[kSelRecordBytes] = {};
  ByteWriter w(record, sizeof record);
  w.U16Le(0).U8(kSystemEventRecord).U32Le(0).U16Le(kGeneratorSoftwareId).U8(kEvMRev).U8(kSensorTypeTemperature);
  w.U8(kBenchSensorNumber).U8(kThresholdEventType).U8(kUpperNonCriticalHigh).U16Le(serial);
  return KcsCall(fd, kNetFnStorage, kCmdAddSelEntry, record);
}

void AddUntil(int fd, int entries) {
  for (int i = GetSelInfo(fd).entries; i < entries; ++i) {
    const std::optional<Answer> answer = AddRecord(fd, static_cast<uint16_t>(i));
    if (!answer || answer->code != 0) Fail("Add SEL Entry failed");
  }
  if (GetSelInfo(fd).entries != entries) Fail("the SEL does not hold " + std::to_string(entries) + " entries");
}

// Adds records until the SEL refuses one for want of room. In the linear mode the last slot stays the BMC's
// own, for the record that says the SEL is full.
void FillUp(int fd, int capacity) {
  for (int i = 0; i <= capacity; ++i) {
    const std::optional<Answer> answer = AddRecord(fd, static_cast<uint16_t>(i));
    if (answer && answer->code == kCcOutOfSpace) return;
    if (!answer || answer->code != 0) Fail("Add SEL Entry failed");
  }
  Fail("the SEL took more records than it has room for");
}

// Reads every entry from the first to the last: the time it took per entry, and the entries read.
struct Walk {
  double nsPerEntry;
  int entries;
};
Walk ReadAll(int fd) {
  const Nanoseconds start = Now();
  int read = 0;
  for (uint16_t id = 0; id != kLastEntry; ++read) {
    uint8_t request[6];
    ByteWriter(request, sizeof request).U16Le(0).U16Le(id).U8(0).U8(kWholeRecord);
    const Answer answer = KcsMust(fd, kNetFnStorage, kCmdGetSelEntry, request);
    if (answer.data.size() != sizeof(uint16_t) + kSelRecordBytes) Fail("Get SEL Entry is short");
    id = static_cast<uint16_t>(answer.data[0] | answer.data[1] << 8);
  }
  return Walk{.nsPerEntry = static_cast<double>(Now() - start) / read, .entries = read};
}

// The median of several walks; the BMC may log an entry of its own meanwhile, so each walk counts its own.
Walk MedianWalk(int fd, int passes) {
  std::vector<Nanoseconds> times;
  int entries = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const Walk walk = ReadAll(fd);
    times.push_back(static_cast<Nanoseconds>(walk.nsPerEntry));
    entries = walk.entries;
  }
  return Walk{.nsPerEntry = Percentile(times, 0.5), .entries = entries};
}

// ---- many sessions ----

struct LoadCounts {
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> lost{0};
  std::atomic<double> tenthRss{0};
};

void Worker(const sockaddr_in& to, const std::string& user, const std::string& password, uint64_t requests,
            uint64_t tenth, pid_t firmware, LoadCounts& counts) {
  const int fd = UdpTo(to);
  if (fd < 0) Fail("no LAN socket");
  PlusSession session(fd);
  if (!session.Open(user, password)) Fail("a session of the load was refused");
  for (uint64_t i = 0; i < requests; ++i) {
    const std::optional<Answer> answer = session.Call(kNetFnApp, kCmdGetDeviceId);
    if (!answer || answer->code != 0) counts.lost.fetch_add(1);
    if (counts.sent.fetch_add(1) + 1 == tenth) counts.tenthRss = RssMib(firmware);
  }
  if (!session.Close()) counts.lost.fetch_add(1);
  close(fd);
}

}  // namespace

int Sel(const std::string& state) {
  const int fd = UnixConnected(SOCK_SEQPACKET, state + "/kcs-host");
  ClearSel(fd);
  const SelInfo empty = GetSelInfo(fd);
  const int capacity = empty.entries + empty.freeBytes / static_cast<int>(kSelRecordBytes);
  if (capacity <= kSmallEntries) Fail("the SEL is too small to measure");
  AddUntil(fd, kSmallEntries);
  const Walk small = MedianWalk(fd, kSmallPasses);
  if (small.entries != kSmallEntries) Fail("the SEL of ten entries read as " + std::to_string(small.entries));
  FillUp(fd, capacity);
  const Walk full = MedianWalk(fd, kFullPasses);
  Print("sel_growth_ratio", full.nsPerEntry / small.nsPerEntry);
  PrintCount("sel_entries", static_cast<uint64_t>(full.entries));
  Print("sel_entry_us", full.nsPerEntry / 1e3);
  ClearSel(fd);
  close(fd);
  return 0;
}

int Load(const std::string& host, int port, const std::string& user, const std::string& passwordFile, uint64_t requests,
         int sessions) {
  const std::string password = FirstLine(passwordFile);
  const sockaddr_in to = Address(host, port);
  if (sessions <= 0) Fail("a load needs one session at least");
  const pid_t firmware = FirmwarePid();
  if (firmware == 0) Fail("no firmware process");

  LoadCounts counts;
  const uint64_t each = requests / static_cast<uint64_t>(sessions);
  const Nanoseconds start = Now();
  std::vector<std::thread> workers;
  for (int i = 0; i < sessions; ++i) {
    workers.emplace_back(Worker, std::cref(to), std::cref(user), std::cref(password), each, requests / 10, firmware,
                         std::ref(counts));
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds = static_cast<double>(Now() - start) / kNsPerSecond;
  const double rss = RssMib(firmware);
  Print("rss_mib", rss);
  Print("rss_tenth_mib", counts.tenthRss);
  Print("rss_growth_mib", rss - counts.tenthRss);
  PrintCount("load_requests", counts.sent);
  PrintCount("load_lost_answers", counts.lost);
  PrintCount("load_requests_per_second", static_cast<uint64_t>(static_cast<double>(counts.sent) / seconds));
  return 0;
}

}  // namespace bench
