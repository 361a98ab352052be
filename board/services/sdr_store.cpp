// The board's SDR store: the repository file kept on NVRAM device 1 (the same bytes the library can read
// raw), an in-memory copy with the offset of every record, and configuration-mode brackets that change a
// staging copy and write it back whole on commit. A device that has never held a repository gets the
// board's shipped SDRs.
#include "services/sdr_store.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/sdr_store.h"
#include "sdrs.h"

namespace {

// Keeps one SDR repository image in memory, loaded from NVRAM by the first call that needs it, and
// serves reads from that committed image under a single lock. Changes follow a bracket: entering
// configuration mode copies the committed image to staging and hands out a handle, adds and
// deletes alter only the staging copy, and leaving either writes it to the device whole or drops
// it. Readers therefore see the old repository until a commit succeeds. The count in the header
// and the offset table must change together, because indexing rebuilds the offsets from that
// count.
constexpr NVRAMDeviceID kSDRDevice = 1;
constexpr uint8_t kHeaderBytes = kSDRStoreNewHeaderBytes;
constexpr uint8_t kHeaderVersion = 0x51;  // byte 0
constexpr uint8_t kHeaderLayout = 0x01;   // byte 1
constexpr uint32_t kCountLow = 5;
constexpr uint32_t kCountHigh = 6;
constexpr uint32_t kChecksum = 7;
// Byte 4 of a record holds the length of its body alone, so this is added to it to get the step to
// the next record.
constexpr uint32_t kRecordOverhead = kSDRRecordHeaderBytes + kSDRRecordCRCBytes;
constexpr uint16_t kChunkBytes = 1024;
constexpr int kOk = 0;
constexpr int kFailed = 1;

// One repository image: the file bytes and where each record starts.
struct Image {
  std::vector<uint8_t> bytes;
  // Positions from the start of the file, in file order. Erasing bytes makes the later ones stale
  // until IndexRecords runs again.
  std::vector<uint32_t> offsets;

  // The number the header states, low byte first: 2Ch 01h is 300. Loops over records use
  // offsets.size() instead, the number actually indexed.
  uint16_t Count() const { return static_cast<uint16_t>(bytes[kCountLow] | bytes[kCountHigh] << 8); }
  uint16_t IdAt(size_t index) const {
    return static_cast<uint16_t>(bytes[offsets[index]] | bytes[offsets[index] + 1] << 8);
  }
  uint32_t RecordBytes(size_t index) const { return bytes[offsets[index] + 4] + kRecordOverhead; }
  // The two reserved IDs mean the first and the last record in file order, whatever their stored
  // IDs. The empty check comes first, so that size() - 1 cannot wrap.
  std::optional<size_t> IndexOf(uint16_t id) const {
    if (offsets.empty()) return std::nullopt;
    if (id == kSDRRecordIDFirst) return 0;
    if (id == kSDRRecordIDLast) return offsets.size() - 1;
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (IdAt(i) == id) return i;
    }
    return std::nullopt;
  }
};

struct Store {
  std::mutex lock;
  bool loaded = false;
  uint32_t deviceBytes = 0;
  Image committed;
  // Present only while a bracket is open; its presence is what refuses a second one.
  std::optional<Image> staging;
  SDRConfigHandle handle = 0;
  // Survives the end of a bracket and a reload, so that an old handle does not match the next
  // bracket.
  SDRConfigHandle lastHandle = 0;
  uint32_t addTime = 0;
  uint32_t eraseTime = 0;
};
Store g_store;

// Must follow every change in the number of records. The checksum is set last because the bytes
// before it, the count among them, must already be final.
void SealHeader(std::vector<uint8_t>& bytes, uint16_t count) {
  bytes[0] = kHeaderVersion;
  bytes[1] = kHeaderLayout;
  bytes[kCountLow] = static_cast<uint8_t>(count);
  bytes[kCountHigh] = static_cast<uint8_t>(count >> 8);
  bytes[kChecksum] = CalcChecksum(kChecksum, bytes.data());
}

// Finds the records the header counts; stops at the first that is malformed or runs past the device, so the
// file ends there.
void IndexRecords(Image& image, uint32_t deviceBytes) {
  image.offsets.clear();
  uint32_t offset = kHeaderBytes;
  for (uint16_t i = 0; i < image.Count(); ++i) {
    // The body length sits inside the record header, so the whole header must be present before it
    // is read.
    if (offset + kSDRRecordHeaderBytes > image.bytes.size()) break;
    const uint32_t size = image.bytes[offset + 4] + kRecordOverhead;
    if (image.bytes[offset + 4] > kSDRMaxBodyBytes || offset + size > deviceBytes) break;
    image.offsets.push_back(offset);
    offset += size;
  }
  // From here on bytes.size() is the file size, and an append lands right behind the last record.
  // After a load the vector still spans the whole device; two records of 20 and 30 bytes cut it to
  // the header plus 50.
  image.bytes.resize(std::min<size_t>(offset, image.bytes.size()));
}

// Reads in pieces of at most kChunkBytes: 2500 bytes are read as 1024, 1024 and 452.
bool ReadDevice(uint32_t length, std::vector<uint8_t>& out) {
  out.assign(length, 0);
  for (uint32_t done = 0; done < length; done += kChunkBytes) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(kChunkBytes, length - done));
    if (RawNVRAMRead(kSDRDevice, chunk, static_cast<uint16_t>(done), out.data() + done) != kNVRAMOk) return false;
  }
  return true;
}

// clearUpTo is the size of the repository being replaced, or 0 when there is none. Going from 900
// bytes to 600 writes 900, the last 300 of them zero.
bool WriteDevice(const std::vector<uint8_t>& bytes, uint32_t clearUpTo) {
  std::vector<uint8_t> data = bytes;
  // Bytes a shorter repository no longer covers are zeroed, so that a raw walk finds no stale records.
  if (clearUpTo > data.size()) data.resize(clearUpTo, 0);
  for (uint32_t done = 0; done < data.size(); done += kChunkBytes) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(kChunkBytes, data.size() - done));
    if (RawNVRAMWrite(kSDRDevice, chunk, static_cast<uint16_t>(done), data.data() + done) != kNVRAMOk) return false;
  }
  return true;
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Loads the device once; the caller holds the lock.
bool Load(Store& s) {
  if (s.loaded) return true;
  uint8_t info[kNVRAMInfoBytes] = {};
  if (RawNVRAMGetInfo(kSDRDevice, info) != kNVRAMOk) return false;
  // Two bytes, low one first, so the size is at most 65535 and the offsets handed to the NVRAM
  // calls fit in 16 bits.
  s.deviceBytes = static_cast<uint32_t>(info[0] | info[1] << 8);
  if (s.deviceBytes < kHeaderBytes) return false;
  std::vector<uint8_t> bytes;
  if (!ReadDevice(s.deviceBytes, bytes)) return false;
  // Only a header of all zeros counts as a blank device; any other value there keeps the shipped
  // SDRs from being written.
  if (AllZero(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kHeaderBytes))) {
    bytes = BoardSDRFileImage(BoardShippedSDRs());
    // On failure loaded stays false, so the next call tries again from the start.
    if (bytes.size() > s.deviceBytes || !WriteDevice(bytes, 0)) return false;
  }
  s.committed.bytes = std::move(bytes);
  IndexRecords(s.committed, s.deviceBytes);
  s.loaded = true;
  return true;
}

// Runs fn on the loaded committed image under the lock; fallback when the device cannot be read.
template <class Fn, class T>
T WithImage(Fn fn, T fallback) {
  // The mutex is not recursive: fn must not call another function that takes the lock.
  const std::lock_guard lock(g_store.lock);
  if (!Load(g_store)) return fallback;
  return fn(g_store.committed);
}

// Gives the staging image only to the handle of the open bracket. The caller holds the lock, and
// the pointer is dead once staging is reset.
Image* Staging(SDRConfigHandle handle) {
  if (!g_store.staging || handle == 0 || handle != g_store.handle) return nullptr;
  return &*g_store.staging;
}

// Takes the record without its CRC and stores that behind it, low byte first. The record must not
// point into bytes, which the insert may move; the header is left for SealHeader to update.
void AppendRecord(std::vector<uint8_t>& bytes, const uint8_t* record, uint16_t length) {
  bytes.insert(bytes.end(), record, record + length);
  const uint16_t crc = BoardSDRRecordCRC(record, length);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

uint16_t BoardSDRRecordCRC(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // Each byte enters at the top, highest bit first. The single byte 01h gives 0100h; seven
    // shifts make it 8000h, and the eighth drops the set bit and XORs in the polynomial, leaving
    // 1021h.
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
  }
  return crc;
}

std::vector<uint8_t> BoardSDRFileImage(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> bytes(kHeaderBytes, 0);
  for (const auto& record : records) AppendRecord(bytes, record.data(), static_cast<uint16_t>(record.size()));
  SealHeader(bytes, static_cast<uint16_t>(records.size()));
  return bytes;
}

void BoardSDRStoreReload() {
  const std::lock_guard lock(g_store.lock);
  // The device is read again by the next call, not here. An open bracket is dropped unwritten and
  // its handle stops working.
  g_store.loaded = false;
  g_store.staging.reset();
  g_store.handle = 0;
}

uint16_t qorv_sdr_rec_count(void) {
  return WithImage([](const Image& image) { return image.Count(); }, uint16_t{0});
}
uint32_t qorv_sdr_file_size(void) {
  return WithImage([](const Image& image) { return static_cast<uint32_t>(image.bytes.size()); }, 0u);
}
uint32_t qorv_sdr_free_space(void) {
  // Reading g_store here is covered by the lock WithImage holds. The file is kept within the
  // device, so the difference does not wrap.
  return WithImage([](const Image& image) { return g_store.deviceBytes - static_cast<uint32_t>(image.bytes.size()); },
                   0u);
}
uint32_t qorv_sdr_total_space(void) {
  return WithImage([](const Image&) { return g_store.deviceBytes - kHeaderBytes; }, 0u);
}
uint8_t qorv_sdr_header_len(void) { return kHeaderBytes; }
int qorv_sdr_is_new_header(void) { return 1; }
// The add and erase times are the library's to keep, in its persistent record.
int qorv_sdr_is_v2_header(void) { return 0; }

int qorv_sdr_read_file_header(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length > kHeaderBytes) return kFailed;
  return WithImage(
      [&](const Image& image) {
        std::copy_n(image.bytes.begin(), length, buffer);
        return kOk;
      },
      kFailed);
}

int qorv_sdr_read_sdr_header(uint16_t offset, uint8_t header[kSDRRecordHeaderBytes]) {
  return WithImage(
      [&](const Image& image) {
        // The offset is widened before the addition, so that one near 65535 cannot wrap past the
        // check.
        if (uint32_t{offset} + kSDRRecordHeaderBytes > image.bytes.size()) return kFailed;
        std::copy_n(image.bytes.begin() + offset, kSDRRecordHeaderBytes, header);
        return kOk;
      },
      kFailed);
}

int qorv_sdr_get_entry_byindex(SDRConfigHandle, uint16_t index, uint32_t bufferSize, uint8_t* buffer) {
  if (buffer == nullptr) return kFailed;
  return WithImage(
      [&](const Image& image) {
        if (index >= image.offsets.size()) return kFailed;
        // The copy includes the CRC, unlike qorv_sdr_get_entry, and is cut to the buffer without
        // an error.
        const uint32_t size = std::min(image.RecordBytes(index), bufferSize);
        std::copy_n(image.bytes.begin() + image.offsets[index], size, buffer);
        return kOk;
      },
      kFailed);
}

int qorv_sdr_get_entry(SDRConfigHandle, uint16_t recordId, uint32_t bufferSize, uint16_t* nextRecordId,
                       uint16_t* recordLength, uint8_t* buffer) {
  if (buffer == nullptr || nextRecordId == nullptr || recordLength == nullptr) return kFailed;
  return WithImage(
      [&](const Image& image) {
        const std::optional<size_t> index = image.IndexOf(recordId);
        if (!index) return kFailed;
        // The full length without the CRC is reported even when the buffer took less, so a caller
        // can tell that the copy was cut. With IDs 1, 5 and 9 on file, asking for 5 gives 9 as the
        // next ID, and asking for 9 gives kSDRRecordIDLast.
        const uint32_t length = image.RecordBytes(*index) - kSDRRecordCRCBytes;
        std::copy_n(image.bytes.begin() + image.offsets[*index], std::min(length, bufferSize), buffer);
        *recordLength = static_cast<uint16_t>(length);
        *nextRecordId = *index + 1 < image.offsets.size() ? image.IdAt(*index + 1) : kSDRRecordIDLast;
        return kOk;
      },
      kFailed);
}

int qorv_sdr_exist_recordid(uint16_t recordId) {
  return WithImage(
      [&](const Image& image) {
        // Compares stored IDs only; the reserved IDs are not resolved to the first or last record
        // as IndexOf does.
        for (size_t i = 0; i < image.offsets.size(); ++i) {
          if (image.IdAt(i) == recordId) return 1;
        }
        return 0;
      },
      0);
}

uint16_t qorv_sdr_unused_recordid(void) {
  return WithImage(
      [](const Image& image) {
        // One flag per ID lets a single pass find the lowest free one: 1, 2 and 4 taken gives 3.
        // Only committed records count, not those added in an open bracket.
        std::vector<bool> taken(kSDRNoRecordID, false);
        for (size_t i = 0; i < image.offsets.size(); ++i) taken[image.IdAt(i)] = true;
        for (uint32_t id = 1; id < kSDRNoRecordID; ++id) {
          if (!taken[id]) return static_cast<uint16_t>(id);
        }
        return kSDRNoRecordID;
      },
      kSDRNoRecordID);
}

int qorv_sdr_enter_config_mode(SDRConfigHandle* handle) {
  if (handle == nullptr) return kFailed;
  const std::lock_guard lock(g_store.lock);
  if (!Load(g_store) || g_store.staging) return kFailed;
  g_store.staging = g_store.committed;
  // When the counter wraps, 0 is skipped, because Staging refuses it.
  g_store.handle = ++g_store.lastHandle == 0 ? ++g_store.lastHandle : g_store.lastHandle;
  *handle = g_store.handle;
  return kOk;
}

int qorv_sdr_exit_config_mode(SDRConfigHandle handle, uint32_t commit) {
  const std::lock_guard lock(g_store.lock);
  Image* staging = Staging(handle);
  if (staging == nullptr) return kFailed;
  int result = kOk;
  if (commit != 0) {
    // The old size tells WriteDevice how far stale bytes reach when the new repository is shorter.
    const uint32_t oldSize = static_cast<uint32_t>(g_store.committed.bytes.size());
    if (WriteDevice(staging->bytes, oldSize)) {
      g_store.committed = std::move(*staging);
    } else {
      result = kFailed;
    }
  }
  // The bracket ends even when the write failed; the caller has to enter again and repeat its
  // changes.
  g_store.staging.reset();
  g_store.handle = 0;
  return result;
}

int qorv_sdr_add(SDRConfigHandle handle, uint16_t length, const uint8_t* record) {
  const std::lock_guard lock(g_store.lock);
  Image* staging = Staging(handle);
  if (staging == nullptr || record == nullptr || length < kSDRRecordHeaderBytes) return kFailed;
  const uint8_t body = record[4];
  const uint16_t id = static_cast<uint16_t>(record[0] | record[1] << 8);
  // The length byte and the given length must agree, since later walks trust only the length byte.
  if (body > kSDRMaxBodyBytes || body + kSDRRecordHeaderBytes != length) return kFailed;
  // A record stored under a reserved ID could not be looked up, as IndexOf gives those IDs another
  // meaning.
  if (id == kSDRRecordIDFirst || id == kSDRRecordIDLast) return kFailed;
  for (size_t i = 0; i < staging->offsets.size(); ++i) {
    if (staging->IdAt(i) == id) return kFailed;
  }
  // A full device has its own code, so that it can be told from a refused record.
  if (staging->bytes.size() + length + kSDRRecordCRCBytes > g_store.deviceBytes) return kSDRStoreNoSpace;
  // The current end of the file is where the new record starts, so this comes before the append.
  staging->offsets.push_back(static_cast<uint32_t>(staging->bytes.size()));
  AppendRecord(staging->bytes, record, length);
  SealHeader(staging->bytes, static_cast<uint16_t>(staging->offsets.size()));
  return kOk;
}

int qorv_sdr_delete(SDRConfigHandle handle, uint16_t recordId) {
  const std::lock_guard lock(g_store.lock);
  Image* staging = Staging(handle);
  // Without this check a reserved ID would delete the first or the last record.
  if (staging == nullptr || recordId == kSDRRecordIDFirst || recordId == kSDRRecordIDLast) return kFailed;
  const std::optional<size_t> index = staging->IndexOf(recordId);
  if (!index) return kFailed;
  const auto begin = staging->bytes.begin() + staging->offsets[*index];
  staging->bytes.erase(begin, begin + staging->RecordBytes(*index));
  // IndexRecords takes the count from the header, so the header is sealed first. The offsets still
  // include the erased record, hence the minus one.
  SealHeader(staging->bytes, static_cast<uint16_t>(staging->offsets.size() - 1));
  IndexRecords(*staging, g_store.deviceBytes);
  return kOk;
}

int qorv_sdr_clear_all(SDRConfigHandle handle) {
  const std::lock_guard lock(g_store.lock);
  Image* staging = Staging(handle);
  if (staging == nullptr) return kFailed;
  staging->bytes.resize(kHeaderBytes);
  staging->offsets.clear();
  SealHeader(staging->bytes, 0);
  return kOk;
}

int qorv_sdr_get_add_timestamp(uint32_t* seconds) {
  if (seconds == nullptr) return kFailed;
  // The timestamps live in memory only, start at 0 and need no loaded device or open bracket.
  const std::lock_guard lock(g_store.lock);
  *seconds = g_store.addTime;
  return kOk;
}
int qorv_sdr_set_add_timestamp(uint32_t seconds) {
  const std::lock_guard lock(g_store.lock);
  g_store.addTime = seconds;
  return kOk;
}
int qorv_sdr_get_erase_timestamp(uint32_t* seconds) {
  if (seconds == nullptr) return kFailed;
  const std::lock_guard lock(g_store.lock);
  *seconds = g_store.eraseTime;
  return kOk;
}
int qorv_sdr_set_erase_timestamp(uint32_t seconds) {
  const std::lock_guard lock(g_store.lock);
  g_store.eraseTime = seconds;
  return kOk;
}
