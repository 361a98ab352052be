// The four IPv6 alert destinations, written and read as address text in up to four blocks: block 0 carries
// the type and the first 11 characters, blocks 1 and 2 16 characters each, block 3 the last 7.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "pef/lan_alert.h"

namespace {

// Collects the text of an IPv6 alert destination block by block and, once the announced number of
// characters is in, converts it to the 17-byte address form and hands type and address to the
// store. Reading goes the other way, from the stored bytes back to text cut into the same blocks.
// Each destination has its own staging slot under one shared lock, so uploads to different
// destinations may interleave. Block 0 restarts its destination's upload, and the later blocks
// must then follow in ascending order.
constexpr uint8_t kIPv6Instance = 0;
constexpr uint8_t kIPv6FirstSet = 4;  // destination d is set d + 4
constexpr uint8_t kLastBlock = 3;
constexpr size_t kMaxTextChars = 50;
constexpr size_t kBlockBytes = 16;
constexpr size_t kLastBlockBytes = 7;
constexpr size_t kBlock0Header = 5;  // 00h, L + 3, the 3 type bytes
constexpr size_t kBlock0Chars = kBlockBytes - kBlock0Header;
constexpr uint8_t kLengthBias = 3;  // the length byte counts the type bytes too
// One character at least: the byte runs from 4 (1 character) to 53 (50 characters).
constexpr uint8_t kMinBiasedLength = 4;
constexpr uint8_t kMaxBiasedLength = kMaxTextChars + kLengthBias;
constexpr uint8_t kNoBlock = 0xFF;

// First character of block b (0-based).
constexpr size_t BlockStart(uint8_t block) { return block == 0 ? 0 : kBlock0Chars + kBlockBytes * (block - 1u); }

struct IPv6Staging {
  uint8_t type[kDestTypeBytes];
  uint8_t length;  // L, the number of text characters announced
  char text[kMaxTextChars + 1];
  // The block expected next, or kNoBlock when none is. The slots start zeroed, and 0 matches no
  // later block either, so an upload can only begin with block 0.
  uint8_t nextBlock;
  uint8_t received;
};

// Held through the store too, so it is taken before the store's table lock; taking the two the
// other way round could deadlock.
std::mutex S_stagingLock;
std::array<IPv6Staging, kIPv6AlertDestinations> S_asIPv6Staging{};

// Destinations 1-4 are sets 5-8. The argument must have passed DestinationValid.
uint8_t SetOf(uint8_t destination) { return static_cast<uint8_t>(destination + kIPv6FirstSet); }

bool DestinationValid(uint8_t destination) { return destination >= 1 && destination <= kIPv6AlertDestinations; }

// The numeric form the resolver gives back; a zone suffix is kept when it names an interface number.
bool GetIPV6AddrNameInfo(const std::string& text, std::string& canonical) {
  const size_t percent = text.find('%');
  const std::string address = text.substr(0, percent);
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // With this flag the resolver looks no names up: text that is not a numeric address fails at
  // once.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  char host[NI_MAXHOST] = {};
  const int result = getnameinfo(found->ai_addr, found->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(found);
  if (result != 0) return false;
  canonical = host;
  if (percent != std::string::npos) {
    const std::string suffix = text.substr(percent + 1);
    // strtoul gives 0 both for "0" and for text without leading digits, and the comparison tells
    // them apart: "2" is kept, an interface name such as "eth0" is dropped.
    const unsigned long zone = std::strtoul(suffix.c_str(), nullptr, 10);
    if (zone != 0 || suffix == "0") canonical += "%" + std::to_string(zone);
  }
  return true;
}

uint8_t SetIPV6TrapData(uint8_t destination, const IPv6Staging& staged) {
  std::string canonical;
  if (!GetIPV6AddrNameInfo(std::string(staged.text, staged.length), canonical)) return kCcInvalidDataField;
  uint8_t address[kDestAddrBytes] = {kDestFormatIPv6};
  // Checked before anything is stored, so that a refused address leaves the type as it was.
  if (inet_pton(AF_INET6, canonical.c_str(), address + kDestAddrIPv6) != 1) return kCcInvalidDataField;
  const uint8_t set = SetOf(destination);
  if (OnLANSetLANConfigDestTypeImp(kIPv6Instance, set, staged.type) != kCcOk) return kCcUnspecified;
  return OnLANSetLANConfigDestAddrImp(kIPv6Instance, set, address);
}

// The slot is cleared first, so even a refused block 0 ends an upload in progress. The caller
// holds S_stagingLock.
uint8_t TakeBlock0(IPv6Staging& staged, ByteReader in, size_t length) {
  staged = {};
  staged.nextBlock = kNoBlock;
  if (length > kBlockBytes) return kCcReqDataLenInvalid;
  const uint8_t reserved = in.U8(), biased = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if (reserved != 0 || biased < kMinBiasedLength || biased > kMaxBiasedLength) return kCcInvalidDataField;
  const auto textLength = static_cast<uint8_t>(biased - kLengthBias);
  const bool continues = textLength > kBlock0Chars;
  // The block must have exactly the size its length byte implies, which also bounds the copies
  // below. A byte of 14 means 11 characters: 16 bytes, and the text is complete. A byte of 15
  // means 12: again 16 bytes, with the last character left for block 1.
  if (length != (continues ? kBlockBytes : textLength + kBlock0Header)) return kCcReqDataLenInvalid;
  const std::span<const uint8_t> type = in.Bytes(kDestTypeBytes);
  std::memcpy(staged.type, type.data(), kDestTypeBytes);
  const std::span<const uint8_t> chars = in.Rest();
  std::memcpy(staged.text, chars.data(), chars.size());
  staged.length = textLength;
  staged.received = static_cast<uint8_t>(chars.size());
  staged.nextBlock = continues ? 1 : kNoBlock;
  return kCcOk;
}

// A refused block changes nothing in the slot, so the sender can repeat it.
uint8_t TakeLaterBlock(IPv6Staging& staged, uint8_t block, std::span<const uint8_t> data) {
  if (staged.nextBlock != block) return kCcInvalidDataField;
  if (data.size() > (block == kLastBlock ? kLastBlockBytes : kBlockBytes)) return kCcReqDataLenInvalid;
  const size_t start = BlockStart(block);
  // Cannot wrap, because nextBlock names a block only while characters remain from its start. With
  // 30 characters, block 1 starts at 11 with 19 left and must be full; block 2 starts at 27 and
  // must bring exactly 3.
  const size_t remaining = staged.length - start;
  const bool ends = remaining <= kBlockBytes;
  if (data.size() != (ends ? remaining : kBlockBytes)) return kCcReqDataLenInvalid;
  std::memcpy(staged.text + start, data.data(), data.size());
  staged.received = static_cast<uint8_t>(staged.received + data.size());
  staged.nextBlock = ends ? kNoBlock : static_cast<uint8_t>(block + 1);
  return kCcOk;
}

bool GetIPV6TrapDestType(uint8_t destination, uint8_t type[kDestTypeBytes]) {
  return LANAlertGetDestType(kIPv6Instance, SetOf(destination), type);
}

// Only a set that holds an IPv6 address is an IPv6 destination.
bool GetIPV6TrapDestAddr(uint8_t destination, uint8_t address[kDestAddrBytes]) {
  return LANAlertGetDestAddr(kIPv6Instance, SetOf(destination), address) && address[kDestAddrFormat] == kDestFormatIPv6;
}

}  // namespace

uint8_t OnSetIPV6TrapData(uint8_t destination, uint8_t block, uint8_t length, const uint8_t* data) {
  if (!DestinationValid(destination) || block > kLastBlock) return kCcInvalidDataField;
  const std::lock_guard lock(S_stagingLock);
  IPv6Staging& staged = S_asIPv6Staging[destination - 1u];
  const uint8_t code = block == 0 ? TakeBlock0(staged, ByteReader(data, length), length)
                                  : TakeLaterBlock(staged, block, std::span<const uint8_t>(data, length));
  // An accepted block that does not complete the text returns kCcOk here, with nothing stored yet.
  if (code != kCcOk || staged.received != staged.length || staged.nextBlock != kNoBlock) return code;
  const uint8_t stored = SetIPV6TrapData(destination, staged);
  // Emptied whether or not the store succeeded, so a retry has to start again from block 0.
  staged = {};
  staged.nextBlock = kNoBlock;
  return stored;
}

// The caller's data needs room for 16 bytes. The text is formed anew from the stored bytes, so its
// spelling can differ from what was written.
uint8_t OnGetIPV6TrapData(uint8_t destination, uint8_t block, uint8_t* length, uint8_t* data) {
  if (!DestinationValid(destination)) return kCcInvalidDataField;
  uint8_t type[kDestTypeBytes] = {}, address[kDestAddrBytes] = {};
  if (!GetIPV6TrapDestType(destination, type) || !GetIPV6TrapDestAddr(destination, address)) {
    return kCcNotSupportedInPresentState;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, address + kDestAddrIPv6, text, sizeof text) == nullptr) return kCcUnspecified;
  const size_t textLength = std::strlen(text);
  if (block > kLastBlock) return kCcInvalidDataField;
  const size_t start = BlockStart(block);
  // A block past the end is an error, not an empty answer: of 20 characters, block 0 gives 11,
  // block 1 the other 9, and block 2, starting at 27, is refused.
  if (start >= textLength) return kCcInvalidDataField;
  const size_t room = block == 0 ? kBlock0Chars : kBlockBytes;
  const size_t count = textLength - start < room ? textLength - start : room;
  ByteWriter out(data, kBlockBytes);
  // The length byte covers the whole text, not this block's share: 23 for 20 characters.
  if (block == 0) out.U8(0).U8(static_cast<uint8_t>(textLength + kLengthBias)).Bytes(type);
  out.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text) + start, count));
  *length = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t OnGetIPV6MaxDest(uint8_t* count) {
  *count = kIPv6AlertDestinations;
  return kCcOk;
}
