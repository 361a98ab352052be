// RMCP+ payload encryption: AES-CBC-128 with a fresh IV per payload and the IPMI v2.0 pad, and xRC4 with its
// per-direction data offset and re-key random. Each direction keeps its RC4 state in the slot from one payload
// to the next, so a payload costs the same wherever in the key stream it falls.
#include "session/confidentiality.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <utility>

#include "core/byte_io.h"
#include "ipmistack/hal.h"
#include "session/session_table.h"

namespace {

// Also the length of the IV that travels in clear at the front of each AES payload.
constexpr uint32_t kAesBlock = 16;
constexpr uint32_t kAesMaxPad = 15;
// Every xRC4 payload starts with its offset; the 16 random bytes follow it only when that offset
// is 0.
constexpr uint32_t kXrc4OffsetBytes = 4;
constexpr uint32_t kXrc4RandomBytes = 16;
constexpr uint32_t kXrc4KeyBytes = 16;
constexpr uint32_t kXrc4ShortKeyBytes = 5;
constexpr uint32_t kK2KeyBytes = 16;
constexpr uint32_t kAesEncrypt = 0;
constexpr uint32_t kAesDecrypt = 1;

// MD5(first 16 bytes of K2 || random): the RC4 key of one direction after a re-key.
bool DeriveXrc4Key(const SessionSlot& slot, const uint8_t random[kXrc4RandomBytes], uint8_t key[kXrc4KeyBytes]) {
  uint8_t input[kK2KeyBytes + kXrc4RandomBytes];
  std::memcpy(input, slot.v20.k2, kK2KeyBytes);
  std::memcpy(input + kK2KeyBytes, random, kXrc4RandomBytes);
  unsigned int size = 0;
  const bool ok = EVP_Digest(input, sizeof(input), key, &size, EVP_md5(), nullptr) == 1 && size == kXrc4KeyBytes;
  // The buffer holds a copy of K2 key material, so it is wiped on both outcomes before the stack
  // is released.
  OPENSSL_cleanse(input, sizeof(input));
  return ok;
}

// A direction's key stream from its start: xRC4-40 uses the first 5 bytes of the key.
void StartKeyStream(const uint8_t key[kXrc4KeyBytes], uint8_t algorithm, XRC4State* state) {
  XRC4KeyPrepare(key, algorithm == kConfidentialityXrc4_40 ? kXrc4ShortKeyBytes : kXrc4KeyBytes, state);
}

bool IsXrc4(uint8_t algorithm) { return algorithm == kConfidentialityXrc4_128 || algorithm == kConfidentialityXrc4_40; }

// Both directions start without a key stream: the first payload each way carries offset 0 and re-keys.
// Until a console re-keys, its payloads are read with the stream of the key the direction has.
void IPMISessionCtrl20XRC4ParamInit(SessionSlotV20& v) {
  v.xrc4OutboundOffset = 0;
  v.xrc4InboundOffset = 0;
  StartKeyStream(v.xrc4InboundKey, v.confidentialityAlgorithm, &v.xrc4InboundState);
}

bool IPMISessionCtrl20AESEncrypt(SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                                 uint32_t* outLength) {
  // The pad leaves one byte for the pad count, so data, pad and count fill whole blocks. For 20
  // bytes: 20 % 16 = 4, pad 11, total 16 + 20 + 11 + 1 = 48. For 31 bytes the pad is 0 and the
  // count alone completes the block; for 32 it is 15, which adds a whole block.
  const uint32_t pad = kAesMaxPad - (length % kAesBlock);
  const uint32_t total = kAesBlock + length + pad + 1;
  // The total is a multiple of 16, so the 292-byte limit admits at most 288 bytes, that is 271
  // bytes of data.
  if (room < total || kAesOutputRoom < total) return false;
  uint8_t iv[kAesBlock];
  IPMISessionCtrlGenerateRandomNum(iv, kAesBlock);
  // The IV goes out before the loop hands the iv buffer to the cipher. The same buffer is passed
  // for each block, so the chaining rests on AES128CBC advancing it in place.
  std::memcpy(out, iv, kAesBlock);
  ByteReader plain(data, length);
  bool ok = true;
  for (uint32_t at = kAesBlock; at < total && ok; at += kAesBlock) {
    uint8_t block[kAesBlock];
    const uint32_t take = plain.Remaining() < kAesBlock ? static_cast<uint32_t>(plain.Remaining()) : kAesBlock;
    plain.CopyTo({block, take});
    // Only the last block can be short. With 20 bytes of data it takes 4, bytes 4 to 14 become 1
    // to 11 and byte 15 holds the count 11. With 32 bytes the last block takes none and is all pad
    // and count.
    if (take < kAesBlock) {
      for (uint32_t k = 0; k < pad; ++k) block[take + k] = static_cast<uint8_t>(k + 1);
      block[kAesBlock - 1] = static_cast<uint8_t>(pad);
    }
    ok = AES128CBC(slot.v20.k2, iv, kAesEncrypt, block, out + at) == 1;
    OPENSSL_cleanse(block, sizeof(block));
  }
  if (!ok) return false;
  *outLength = total;
  return true;
}

bool IPMISessionCtrl20AESDecrypt(SessionSlot& slot, const uint8_t* payload, uint32_t length, uint8_t* out,
                                 uint32_t room, uint32_t* outLength) {
  // The smallest payload is the IV and one block, 32 bytes. Testing that first also keeps the
  // subtractions below from wrapping.
  if (length < 2 * kAesBlock || (length - kAesBlock) % kAesBlock != 0 || room < length - kAesBlock) return false;
  uint8_t iv[kAesBlock];
  std::memcpy(iv, payload, kAesBlock);
  for (uint32_t at = kAesBlock; at < length; at += kAesBlock) {
    if (AES128CBC(slot.v20.k2, iv, kAesDecrypt, payload + at, out + at - kAesBlock) != 1) return false;
  }
  const uint32_t plainLength = length - kAesBlock;
  const uint8_t padCount = out[plainLength - 1];
  // The count must be 0 to 15, and at least one data byte must remain before pad and count. A
  // 48-byte payload has 32 decrypted bytes; a count of 11 leaves 32 - 11 - 1 = 20.
  if (padCount >= kAesBlock || plainLength < padCount + 1u + 1u) return false;
  *outLength = plainLength - padCount - 1;
  return true;
}

bool IPMISessionCtrl20XRC4Encrypt(SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                                  uint32_t* outLength) {
  SessionSlotV20& v = slot.v20;
  // An offset of 0 marks the start of a key stream, so clearing the offset is what triggers a
  // re-key. An empty payload leaves it at 0, and the next one re-keys again.
  const bool rekey = v.xrc4OutboundOffset == 0;
  const uint32_t header = kXrc4OffsetBytes + (rekey ? kXrc4RandomBytes : 0);
  // The 280-byte limit leaves 260 bytes of data in a payload that re-keys and 276 in any other.
  if (length + header > room || length + header > kXrc4OutputRoom) return false;
  if (rekey) {
    // The BMC random is the session's first, or the one a re-key drew (Suspend/Resume Payload Encryption).
    std::memcpy(v.xrc4OutboundRandom, v.bmcRandom, kXrc4RandomBytes);
    if (!DeriveXrc4Key(slot, v.xrc4OutboundRandom, v.xrc4OutboundKey)) return false;
    StartKeyStream(v.xrc4OutboundKey, v.confidentialityAlgorithm, &v.xrc4OutboundState);
  }
  ByteWriter w(out, room);
  w.U32Le(v.xrc4OutboundOffset);
  if (rekey) w.Bytes(v.xrc4OutboundRandom);
  w.Bytes({data, length});
  // The data was copied behind the header and is encrypted there in place; offset and random stay
  // readable, as the receiver needs them before it can decrypt.
  XRC4Imp(out + header, length, &v.xrc4OutboundState);
  // The offset counts data bytes only. After a first payload of 50 bytes, 70 on the wire, the next
  // one carries offset 50 and is 54 bytes long if its data is again 50.
  v.xrc4OutboundOffset += length;
  *outLength = length + header;
  return true;
}

bool IPMISessionCtrl20XRC4Decrypt(SessionSlot& slot, const uint8_t* payload, uint32_t length, uint8_t* out,
                                  uint32_t room, uint32_t* outLength) {
  SessionSlotV20& v = slot.v20;
  ByteReader in(payload, length);
  const uint32_t offset = in.U32Le();
  if (offset == 0) {
    uint8_t random[kXrc4RandomBytes];
    if (!in.CopyTo(random)) return false;
    // The key is derived into a local first, so a failed digest leaves the direction's random, key
    // and stream as they were.
    uint8_t key[kXrc4KeyBytes];
    if (!DeriveXrc4Key(slot, random, key)) return false;
    std::memcpy(v.xrc4InboundRandom, random, kXrc4RandomBytes);
    std::memcpy(v.xrc4InboundKey, key, kXrc4KeyBytes);
    OPENSSL_cleanse(key, sizeof(key));
    StartKeyStream(v.xrc4InboundKey, v.confidentialityAlgorithm, &v.xrc4InboundState);
    v.xrc4InboundOffset = 0;
  }
  // A payload too short for its offset (and random) is refused before any length is derived from it.
  if (!in.Ok()) return false;
  const std::span<const uint8_t> cipher = in.Rest();
  if (cipher.size() > room) return false;
  std::memcpy(out, cipher.data(), cipher.size());
  const uint32_t n = static_cast<uint32_t>(cipher.size());
  // With a nonzero offset the kept stream simply continues where the last payload ended, so
  // payloads must be decrypted in the order in which they were encrypted.
  XRC4Imp(out, n, &v.xrc4InboundState);
  v.xrc4InboundOffset += n;
  *outLength = n;
  return true;
}

uint32_t Result(bool done) { return done ? kPayloadCryptOk : kPayloadCryptFailed; }

}  // namespace

// The key repeats over the 256 steps, so 5 and 16 byte keys both work; keyLength must not be 0, as
// it is the divisor. Resetting both indexes puts the state at the first byte of the stream.
void XRC4KeyPrepare(const uint8_t* key, uint32_t keyLength, XRC4State* state) {
  for (uint32_t k = 0; k < 256; ++k) state->s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + state->s[k] + key[k % keyLength]);
    std::swap(state->s[k], state->s[j]);
  }
  state->i = 0;
  state->j = 0;
}

// XOR with the key stream is its own inverse, so this both encrypts and decrypts. The state
// advances with the data, which lets a later call carry on in the same stream.
void XRC4Imp(uint8_t* data, uint32_t length, XRC4State* state) {
  const uint32_t count = length % 65536;
  for (uint32_t k = 0; k < count; ++k) {
    state->i = static_cast<uint8_t>(state->i + 1);
    state->j = static_cast<uint8_t>(state->j + state->s[state->i]);
    std::swap(state->s[state->i], state->s[state->j]);
    // The lookup must follow the swap, and the cast wraps the sum to the 256 entries: 200 + 100
    // reads entry 44.
    data[k] ^= state->s[static_cast<uint8_t>(state->s[state->i] + state->s[state->j])];
  }
}

void XRC4(const uint8_t* key, uint32_t keyLength, uint8_t* data, uint32_t length) {
  XRC4State state;
  XRC4KeyPrepare(key, keyLength, &state);
  XRC4Imp(data, length, &state);
  OPENSSL_cleanse(&state, sizeof(state));
}

// The argument only decides whether to initialise; the key length comes from the algorithm stored
// in the slot, so that must be set before this call. AES keeps nothing between payloads.
void IPMISessionCtrl20EncryptParamInit(uint8_t algorithm, SessionSlot& slot) {
  if (IsXrc4(algorithm)) IPMISessionCtrl20XRC4ParamInit(slot.v20);
}

// The length is cleared first and the ciphers set it only on success. An algorithm of none fails
// here rather than copying the data through.
uint32_t IPMISessionCtrl20EncryptPayload(SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out,
                                         uint32_t room, uint32_t* outLength) {
  *outLength = 0;
  const uint8_t algorithm = slot.v20.confidentialityAlgorithm;
  if (algorithm == kConfidentialityAesCbc128)
    return Result(IPMISessionCtrl20AESEncrypt(slot, data, length, out, room, outLength));
  if (IsXrc4(algorithm)) return Result(IPMISessionCtrl20XRC4Encrypt(slot, data, length, out, room, outLength));
  return kPayloadCryptFailed;
}

uint32_t IPMISessionCtrl20DecryptPayload(SessionSlot& slot, const uint8_t* payload, uint32_t length, uint8_t* out,
                                         uint32_t room, uint32_t* outLength) {
  *outLength = 0;
  const uint8_t algorithm = slot.v20.confidentialityAlgorithm;
  if (algorithm == kConfidentialityAesCbc128)
    return Result(IPMISessionCtrl20AESDecrypt(slot, payload, length, out, room, outLength));
  if (IsXrc4(algorithm)) return Result(IPMISessionCtrl20XRC4Decrypt(slot, payload, length, out, room, outLength));
  return kPayloadCryptFailed;
}
