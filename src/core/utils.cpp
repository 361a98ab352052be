// Pure helpers of the IPMI code. The CRC tables are built at compile time from their polynomials.
#include "core/utils.h"

#include <array>

#include "platform/platform_services.h"

namespace {

constexpr uint8_t kFieldShift = 2;

constexpr std::array<uint16_t, 256> MakeCrc16Table(uint16_t polynomial) {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ polynomial) : static_cast<uint16_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> MakeCrc8Table(uint8_t polynomial) {
  std::array<uint8_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ polynomial) : static_cast<uint8_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table(0x1021);
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table(0x07);
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

uint8_t NetFnLUNCoupleConstruct(uint8_t netFn, uint8_t lun) {
  return static_cast<uint8_t>((netFn << kFieldShift) | (lun & kLunMask));
}

uint8_t NetFnLUNCoupleGetNetFn(uint8_t packed) { return packed >> kFieldShift; }

void NetFnLUNCoupleDecouple(uint8_t packed, uint8_t* netFn, uint8_t* lun) {
  if (netFn != nullptr) *netFn = packed >> kFieldShift;
  if (lun != nullptr) *lun = packed & kLunMask;
}

uint8_t SeqNoLUNCoupleConstruct(uint8_t seq, uint8_t lun) { return NetFnLUNCoupleConstruct(seq, lun); }

uint8_t SeqNoLUNCoupleGetSeqNo(uint8_t packed) { return packed >> kFieldShift; }

void SeqNoLUNCoupleDecouple(uint8_t packed, uint8_t* seq, uint8_t* lun) { NetFnLUNCoupleDecouple(packed, seq, lun); }

void HtoMSB32(uint32_t value, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

void HtoLSB32(uint32_t value, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void HtoMSB16(uint16_t value, uint8_t out[2]) {
  out[0] = GetMSB16(value);
  out[1] = GetLSB16(value);
}

uint16_t HtoLSB16(uint16_t value, uint8_t out[2]) {
  out[0] = GetLSB16(value);
  out[1] = GetMSB16(value);
  return value;
}

uint8_t GetMSB16(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

uint8_t GetLSB16(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }

uint16_t MakeUINT16(uint8_t msb, uint8_t lsb) { return static_cast<uint16_t>((msb << 8) | lsb); }

uint8_t GetBitIndex32(uint32_t value) {
  if (value == 0) return kNoBitSet;
  return static_cast<uint8_t>(__builtin_ctz(value));
}

uint8_t MemCmp(const uint8_t* a, const uint8_t* b, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? kMemCmpGreater : kMemCmpLess;
  }
  return kMemCmpEqual;
}

uint8_t ZeroSumChecksum(std::span<const uint8_t> bytes, uint8_t seed) {
  uint8_t sum = seed;
  for (const uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(-sum);
}

uint16_t CRCCalculation(uint16_t n, const uint8_t* data) {
  uint16_t crc = 0;
  for (uint16_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

uint8_t CRC8Calculation(uint8_t n, const uint8_t* data) {
  uint8_t crc = 0;
  for (uint8_t i = 0; i < n; ++i) crc = kCrc8Table[crc ^ data[i]];
  return crc;
}

char DigitToASCII(uint8_t value, char out[2]) {
  out[0] = kHexDigits[value >> 4];
  out[1] = kHexDigits[value & 0x0F];
  return out[1];
}

uint8_t BinToHex(const uint8_t* data, uint8_t n, char* out) {
  uint32_t written = 0;
  for (uint8_t i = 0; i < n; ++i) {
    if (i > 0) out[written++] = ' ';
    DigitToASCII(data[i], &out[written]);
    written += 2;
  }
  return static_cast<uint8_t>(written);
}

void EmptyErrorLogFun() {}

int SystemWTimeout(const char* command, uint32_t timeout) { return proc_system_nonblocking(command, timeout); }
