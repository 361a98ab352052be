// RMCP+ session trailers: integrity pad, next header and the integrity code, computed by the security manager
// (HMACs keyed with K1, MD5-128 keyed with the user's stored password) and compared in constant time.
#include "session/integrity.h"

#include <openssl/crypto.h>

#include "core/byte_io.h"
#include "platform/security_manager.h"
#include "session/session_table.h"

namespace {

constexpr uint32_t kTrailerFixedBytes = 2;  // pad length and next header
constexpr uint32_t kCodeAlignment = 4;
constexpr uint32_t kRmcpPlusPasswordBytes = 20;
constexpr uint32_t kSmSigning = 0;
constexpr uint32_t kSmChecking = 1;

struct IntegrityRow {
  uint8_t algorithm;
  uint8_t codeLength;
};
// The code length is what goes on the wire, which can be less than the digest: HMAC-SHA1 yields 20
// bytes and sends 12, HMAC-SHA256 yields 32 and sends 16.
constexpr IntegrityRow kIntegrityRows[] = {
    {kIntegrityNone, 0},     {kIntegrityHmacSha1_96, 12},    {kIntegrityHmacMd5_128, 16},
    {kIntegrityMd5_128, 16}, {kIntegrityHmacSha256_128, 16},
};

// Pads so that covered data, pad and the two fixed bytes end on a multiple of 4. For 45 bytes: 47
// % 4 = 3, pad 1, 48 in all. For 46 the sum is already 48, and the outer modulo turns 4 into 0.
uint32_t PadFor(uint32_t coveredLength) {
  return (kCodeAlignment - ((coveredLength + kTrailerFixedBytes) % kCodeAlignment)) % kCodeAlignment;
}

// The full code of the slot's algorithm over data into out (32 bytes of room); false on any failure.
bool ComputeCode(const SessionSlot& slot, const uint8_t* data, uint32_t length, uint32_t direction, uint8_t* out) {
  if (slot.v20.integrityAlgorithm == kIntegrityMd5_128) {
    // The security manager takes the length as 16 bits, so a longer input is refused instead of
    // being cut.
    if (length > UINT16_MAX) return false;
    // The slot keeps a zero-based index while the security manager is given an ID one higher:
    // index 1 is user 2.
    uint8_t userId = static_cast<uint8_t>(slot.userIndex + 1);
    uint16_t dataLength = static_cast<uint16_t>(length);
    return sm_getauth(kSmAuthMD5, 0, &userId, kRmcpPlusPasswordBytes, data, &dataLength, out, direction) !=
           kSmAuthFailed;
  }
  return IPMISessionCtrl20GetAuthCode(slot.v20.integrityAlgorithm, data, length, slot.v20.k1, slot.v20.keyLength,
                                      out) == kAuthCodeComputed;
}

}  // namespace

// An unknown algorithm gives 0, the same as none. Signing and checking refuse a length of 0 for
// any algorithm other than none.
uint8_t IntegrityCodeLength(uint8_t algorithm) {
  for (const IntegrityRow& row : kIntegrityRows) {
    if (row.algorithm == algorithm) return row.codeLength;
  }
  return 0;
}

// Writes the whole digest, so out must have room for that and not just for the shortened code.
// MD5-128 is not computed here, as it needs the user's password and not a key; ComputeCode
// branches off before this call.
uint32_t IPMISessionCtrl20GetAuthCode(uint8_t algorithm, const uint8_t* data, uint32_t length, const uint8_t* key,
                                      uint32_t keyLength, uint8_t* out) {
  switch (algorithm) {
    case kIntegrityHmacSha1_96:
      return hmac_SHA1(data, length, key, keyLength, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    case kIntegrityHmacMd5_128:
      return hmac_md5_sm(data, length, key, keyLength, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    case kIntegrityHmacSha256_128:
      return hmac_SHA256(data, length, key, keyLength, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    default:
      return kAuthCodeNotComputed;
  }
}

// The trailer is written right behind the covered bytes, and room counts the bytes available
// there, not the whole buffer. For 45 covered bytes with HMAC-SHA1-96 it takes 1 + 2 + 12 = 15
// bytes.
uint32_t IPMISessionCtrl20AddAuthCode(const SessionSlot& slot, uint8_t* covered, uint32_t coveredLength, uint32_t room,
                                      uint32_t* trailerLength) {
  *trailerLength = 0;
  if (slot.v20.integrityAlgorithm == kIntegrityNone) return kTrailerAdded;
  const uint32_t codeLength = slot.v20.integrityCodeLength;
  const uint32_t pad = PadFor(coveredLength);
  if (codeLength == 0 || codeLength > kHmacOutputMaxBytes || room < pad + kTrailerFixedBytes + codeLength) {
    return kTrailerNotAdded;
  }
  ByteWriter trailer(covered + coveredLength, room);
  // Pad, pad length and next header must be in the buffer before the code is computed, because the
  // code covers them too.
  trailer.Fill(pad, kIntegrityPadByte).U8(static_cast<uint8_t>(pad)).U8(kIntegrityNextHeader);
  uint8_t code[kHmacOutputMaxBytes] = {};
  const bool ok = ComputeCode(slot, covered, coveredLength + pad + kTrailerFixedBytes, kSmSigning, code);
  trailer.Bytes({code, codeLength});
  OPENSSL_cleanse(code, sizeof(code));
  // On failure bytes may already lie behind the covered data, but the trailer length stays 0, so
  // the caller must go by the result.
  if (!ok || !trailer.Ok()) return kTrailerNotAdded;
  *trailerLength = pad + kTrailerFixedBytes + codeLength;
  return kTrailerAdded;
}

// Checks only the layout of the trailer, not the code. The pad is recomputed from the length and
// compared with the bytes and the count received, so a sender cannot choose another pad size.
uint32_t IPMISessionCtrl20VerifySessTrailer(const uint8_t* datagram, uint32_t lengthBeforePad, uint32_t total) {
  if (lengthBeforePad > total) return kTrailerInvalid;
  const uint32_t pad = PadFor(lengthBeforePad);
  ByteReader in(datagram + lengthBeforePad, total - lengthBeforePad);
  for (uint32_t i = 0; i < pad; ++i) {
    if (in.U8() != kIntegrityPadByte) return kTrailerInvalid;
  }
  const uint8_t padLength = in.U8();
  const uint8_t nextHeader = in.U8();
  return in.Ok() && padLength == pad && nextHeader == kIntegrityNextHeader ? kTrailerValid : kTrailerInvalid;
}

uint32_t IPMISessionCtrl20VerifyAuthCode(const SessionSlot& slot, const uint8_t* datagram, uint32_t total,
                                         uint32_t trailerLength) {
  if (trailerLength > total) return kTrailerInvalid;
  const uint32_t beforeTrailer = total - trailerLength;
  // A session without integrity must have no trailer at all.
  if (slot.v20.integrityAlgorithm == kIntegrityNone) return trailerLength == 0 ? kTrailerValid : kTrailerInvalid;
  const uint32_t codeLength = slot.v20.integrityCodeLength;
  // The trailer must be exactly what a sender of this session writes; anything else is not ours to read.
  if (codeLength == 0 || codeLength > kHmacOutputMaxBytes ||
      trailerLength != PadFor(beforeTrailer) + kTrailerFixedBytes + codeLength) {
    return kTrailerInvalid;
  }
  if (IPMISessionCtrl20VerifySessTrailer(datagram, beforeTrailer, total) != kTrailerValid) return kTrailerInvalid;
  uint8_t expected[kHmacOutputMaxBytes] = {};
  // The code covers everything before itself, including pad, pad length and next header. With a
  // total of 60 and a trailer of 15, 45 bytes precede the trailer and the code covers 60 - 12 =
  // 48, just as in signing.
  const bool computed = ComputeCode(slot, datagram, total - codeLength, kSmChecking, expected);
  // A code that could not be computed is a mismatch; the zeroed buffer is never compared in that
  // case.
  const bool equal = computed && CRYPTO_memcmp(expected, datagram + total - codeLength, codeLength) == 0;
  OPENSSL_cleanse(expected, sizeof(expected));
  return equal ? kTrailerValid : kTrailerInvalid;
}
