// The benchmark's RMCP+ console, suites 17 and 18.
#include "rmcp_plus.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/byte_io.h"
#include "ipmistack/command.h"

namespace bench {
namespace {

// Plays the console's side of an RMCP+ session over a connected UDP socket. Open runs the
// handshake: OpenSession agrees on session IDs and algorithms, then Rakp proves the password and
// derives the keys, each step passing through Exchange. After that, Request wraps an IPMI command
// into an encrypted, authenticated datagram and Read undoes this for an answer; Call joins the two
// for a single command. Requests and answers share the keys, but each direction has its own xRC4
// stream, so with that cipher datagrams must be built, sent and read in order.
constexpr uint8_t kRmcpHeader[] = {0x06, 0x00, 0xFF, 0x07};
constexpr uint8_t kAuthTypeRmcpPlus = 0x06;
constexpr uint8_t kPayloadIpmi = 0x00;
constexpr uint8_t kOpenRequest = 0x10;
constexpr uint8_t kOpenResponse = 0x11;
constexpr uint8_t kRakp1 = 0x12;
constexpr uint8_t kRakp2 = 0x13;
constexpr uint8_t kRakp3 = 0x14;
constexpr uint8_t kRakp4 = 0x15;
constexpr uint8_t kEncrypted = 0x80;
constexpr uint8_t kAuthenticated = 0x40;
constexpr uint8_t kPayloadTypeMask = 0x3F;
constexpr uint8_t kNextHeader = 0x07;
constexpr uint8_t kIntegrityPad = 0xFF;
constexpr size_t kIntegrityAlignment = 4;
constexpr size_t kSessionHeaderBytes = 16;  // RMCP header, auth type, payload type, session ID, sequence, length

constexpr uint8_t kAuthRakpHmacSha256 = 0x03;
constexpr uint8_t kIntegrityHmacSha256_128 = 0x04;
constexpr uint8_t kStatusOk = 0x00;

constexpr size_t kRandomBytes = 16;
constexpr size_t kGuidBytes = 16;
constexpr size_t kCodeBytes = 32;
constexpr size_t kIcvBytes = 16;
constexpr size_t kAesBlock = 16;
constexpr size_t kKeyConstantBytes = 20;

constexpr uint8_t kBmcAddress = 0x20;
constexpr uint8_t kConsoleAddress = 0x81;
constexpr uint8_t kCmdCloseSession = 0x3C;
constexpr uint8_t kIpmiSequenceMask = 0x3F;
constexpr size_t kIpmiAnswerOverhead = 7;  // rqSA, NetFn, checksum, rsSA, sequence, command, checksum

constexpr size_t kDatagramRoom = 2048;

using Code = std::array<uint8_t, kCodeBytes>;

// A SHA-256 digest is 32 bytes and fills Code exactly; callers that need less take the front of
// it.
Code Hmac(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  Code out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
  return out;
}

// The two's complement of the sum, so that the bytes and their checksum add up to 0 modulo 256:
// 0x20 and 0x18 sum to 0x38 and give 0xC8.
uint8_t Checksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(-sum);
}

// The session header of a datagram; the payload follows.
Bytes Header(uint8_t payloadType, uint32_t sessionId, uint32_t sequence, size_t payloadBytes) {
  Bytes out(kSessionHeaderBytes);
  ByteWriter w(out.data(), out.size());
  w.Bytes(kRmcpHeader).U8(kAuthTypeRmcpPlus).U8(payloadType).U32Le(sessionId).U32Le(sequence);
  // Counts the payload alone; the integrity pad and the authentication code that Request appends
  // are not part of it.
  w.U16Le(static_cast<uint16_t>(payloadBytes));
  return out;
}

// IV, then the payload and its pad (1, 2, 3, ..., then the pad's length) encrypted to whole blocks.
Bytes AesEncrypt(const uint8_t (&key)[kAesBlock], std::span<const uint8_t> plain) {
  // One byte is reserved for the pad's length. A 7-byte message gets 8 pad bytes and the length,
  // 16 in all; a 15-byte one gets the length byte alone.
  const size_t pad = (kAesBlock - (plain.size() + 1) % kAesBlock) % kAesBlock;
  Bytes padded(plain.begin(), plain.end());
  for (size_t i = 1; i <= pad; ++i) padded.push_back(static_cast<uint8_t>(i));
  padded.push_back(static_cast<uint8_t>(pad));
  Bytes out(kAesBlock + padded.size());
  // The random IV is written straight into the front of the output, where the receiver finds it
  // and EVP_EncryptInit_ex reads it below.
  RAND_bytes(out.data(), kAesBlock);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, out.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data() + kAesBlock, &written, padded.data(), static_cast<int>(padded.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

std::optional<Bytes> AesDecrypt(const uint8_t (&key)[kAesBlock], std::span<const uint8_t> payload) {
  // Demands the IV and at least one whole block, which also guarantees that plain is not empty
  // when its last byte is read as the pad's length.
  if (payload.size() < 2 * kAesBlock || payload.size() % kAesBlock != 0) return std::nullopt;
  Bytes plain(payload.size() - kAesBlock);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, payload.data());
  // With padding on, OpenSSL would hold back the last block for a final call, which is not made
  // here.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  const bool ok =
      EVP_DecryptUpdate(ctx, plain.data(), &written, payload.data() + kAesBlock, static_cast<int>(plain.size())) == 1;
  EVP_CIPHER_CTX_free(ctx);
  const size_t pad = plain.back();
  // The pad and its length byte must fit in the plaintext: in a single block a pad of 15 leaves an
  // empty message, and 16 is refused.
  if (!ok || pad + 1 > plain.size()) return std::nullopt;
  plain.resize(plain.size() - pad - 1);
  return plain;
}

// The payload of a pre-session datagram of the given type.
std::optional<Bytes> PlainPayload(std::span<const uint8_t> datagram, uint8_t payloadType) {
  ByteReader in(datagram);
  in.Skip(sizeof kRmcpHeader);
  const uint8_t authType = in.U8();
  const uint8_t type = in.U8();
  // Passes over the session ID and the sequence number, which the handshake does not use.
  in.Skip(2 * sizeof(uint32_t));
  const std::span<const uint8_t> payload = in.Bytes(in.U16Le());
  if (!in.Ok() || authType != kAuthTypeRmcpPlus || (type & kPayloadTypeMask) != payloadType) return std::nullopt;
  return Bytes(payload.begin(), payload.end());
}

}  // namespace

// Starts a stream: the RC4 key is the MD5 of K2 followed by the random, and the table is shuffled
// with it. MD5 gives 16 bytes, as many as kAesBlock, so the index into the key wraps at its end.
// Clearing offset marks the new stream's first byte.
void PlusSession::Xrc4::Key(const uint8_t (&k2)[16], std::span<const uint8_t> random) {
  uint8_t input[kAesBlock + kRandomBytes];
  std::copy(k2, k2 + kAesBlock, input);
  std::copy(random.begin(), random.end(), input + kAesBlock);
  uint8_t key[kAesBlock];
  unsigned int size = 0;
  EVP_Digest(input, sizeof input, key, &size, EVP_md5(), nullptr);
  for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
  uint8_t mix = 0;
  for (int k = 0; k < 256; ++k) {
    mix = static_cast<uint8_t>(mix + s[k] + key[k % kAesBlock]);
    std::swap(s[k], s[mix]);
  }
  i = j = 0;
  offset = 0;
  OPENSSL_cleanse(key, sizeof key);
}

// XORs the data with the next bytes of the key stream, so the same call encrypts and decrypts. The
// state carries over from call to call: each byte must pass through once and in order, or both
// ends drift apart.
void PlusSession::Xrc4::Apply(uint8_t* data, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    data[k] ^= s[static_cast<uint8_t>(s[i] + s[j])];
  }
  offset += static_cast<uint32_t>(length);
}

// xRC4: the data offset, a random when the offset is 0 (which starts the stream again), then the data.
Bytes PlusSession::Encrypt(std::span<const uint8_t> plain) {
  if (confidentiality_ == Confidentiality::kAesCbc128) return AesEncrypt(aesKey_, plain);
  Bytes out(sizeof(uint32_t));
  ByteWriter(out.data(), out.size()).U32Le(outbound_.offset);
  // Open resets the stream, so a session's first payload comes here with offset 0 and carries the
  // random. A first message of 7 bytes makes a payload of 4 + 16 + 7 bytes; the next one states
  // offset 7 and has no random.
  if (outbound_.offset == 0) {
    uint8_t random[kRandomBytes];
    RAND_bytes(random, sizeof random);
    outbound_.Key(aesKey_, random);
    out.insert(out.end(), random, random + sizeof random);
  }
  // Encryption begins here, since the receiver needs the offset and the random in the clear to set
  // up its stream.
  const size_t at = out.size();
  out.insert(out.end(), plain.begin(), plain.end());
  outbound_.Apply(out.data() + at, plain.size());
  return out;
}

std::optional<Bytes> PlusSession::Decrypt(std::span<const uint8_t> payload) {
  if (confidentiality_ == Confidentiality::kAesCbc128) return AesDecrypt(aesKey_, payload);
  ByteReader in(payload);
  // Any other offset continues the stream from where the last answer left it, so answers must be
  // handed over once each, in the order they were sent.
  if (in.U32Le() == 0) inbound_.Key(aesKey_, in.Bytes(kRandomBytes));
  if (!in.Ok()) return std::nullopt;
  const std::span<const uint8_t> cipher = in.Rest();
  Bytes plain(cipher.begin(), cipher.end());
  inbound_.Apply(plain.data(), plain.size());
  return plain;
}

// Wipes the keys and both cipher states with a call that the compiler may not drop as a dead
// store. Nothing is sent and fd_ stays open, so a session is ended with Close beforehand, and the
// socket can serve the next one.
PlusSession::~PlusSession() {
  OPENSSL_cleanse(k1_, sizeof k1_);
  OPENSSL_cleanse(aesKey_, sizeof aesKey_);
  OPENSSL_cleanse(&outbound_, sizeof outbound_);
  OPENSSL_cleanse(&inbound_, sizeof inbound_);
}

// One attempt at a handshake step. Session ID 0 and sequence 0 mark a datagram outside any
// session. The next datagram to arrive is taken as the answer, and one of another payload type
// fails the step.
std::optional<Bytes> PlusSession::Exchange(uint8_t payloadType, std::span<const uint8_t> payload, uint8_t answerType) {
  Bytes datagram = Header(payloadType, 0, 0, payload.size());
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  if (!SendAll(fd_, datagram)) return std::nullopt;
  uint8_t buffer[kDatagramRoom];
  const ssize_t got = Receive(fd_, buffer, kAnswerMs);
  if (got < 0) return std::nullopt;
  return PlainPayload({buffer, static_cast<size_t>(got)}, answerType);
}

bool PlusSession::OpenSession() {
  RAND_bytes(reinterpret_cast<uint8_t*>(&consoleId_), sizeof consoleId_);
  consoleId_ |= 1;  // never the pre-session ID 0
  // Eight bytes of fixed fields and three algorithm records of eight bytes fill the 32 exactly.
  uint8_t request[32] = {};
  ByteWriter w(request, sizeof request);
  w.U8(0).U8(kPrivAdministrator).U16Le(0).U32Le(consoleId_);
  constexpr uint8_t kAlgorithmRecordBytes = 8;
  const uint8_t algorithms[] = {kAuthRakpHmacSha256, kIntegrityHmacSha256_128, static_cast<uint8_t>(confidentiality_)};
  // The record's kind is also the index into algorithms: 0 authentication, 1 integrity, 2
  // confidentiality.
  for (uint8_t kind = 0; kind < 3; ++kind) {
    w.U8(kind).U16Le(0).U8(kAlgorithmRecordBytes).U8(algorithms[kind]).U8(0).U16Le(0);
  }
  const std::optional<Bytes> answer = Exchange(kOpenRequest, request, kOpenResponse);
  if (!answer) return false;
  ByteReader in(*answer);
  in.Skip(1);
  const uint8_t status = in.U8();
  // Passes over two bytes and the echoed console ID; the BMC's own ID follows at byte 8 and
  // addresses the datagrams of the session.
  in.Skip(2 + sizeof(uint32_t));
  bmcId_ = in.U32Le();
  return in.Ok() && status == kStatusOk;
}

bool PlusSession::Rakp(const std::string& user, const std::string& password) {
  constexpr size_t kMaxNameBytes = 16;
  const std::span<const uint8_t> key(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  const std::span<const uint8_t> name(reinterpret_cast<const uint8_t*>(user.data()), user.size());
  // Must come before the messages are built, as their buffers have room for 16 name bytes at most.
  if (name.size() > kMaxNameBytes) return false;
  uint8_t consoleRandom[kRandomBytes];
  RAND_bytes(consoleRandom, sizeof consoleRandom);
  uint8_t rakp1[8 + kRandomBytes + 4 + kMaxNameBytes];
  ByteWriter w1(rakp1, sizeof rakp1);
  w1.U32Le(0).U32Le(bmcId_).Bytes(consoleRandom).U8(kPrivAdministrator).U16Le(0).U8(static_cast<uint8_t>(name.size()));
  w1.Bytes(name);
  // Sends what was written, not the whole buffer: a 5-character name makes 8 + 16 + 4 + 5 = 33
  // bytes.
  const std::optional<Bytes> rakp2 = Exchange(kRakp1, {rakp1, w1.Size()}, kRakp2);
  if (!rakp2 || rakp2->size() < 8 + kRandomBytes + kGuidBytes || (*rakp2)[1] != kStatusOk) return false;
  // A view into rakp2, which therefore has to live until the session integrity key has been
  // computed.
  const std::span<const uint8_t> bmcRandom(rakp2->data() + 8, kRandomBytes);

  // RAKP 3 proves the password over the BMC's random, the console's session ID, the role and the name.
  uint8_t proof[kRandomBytes + 4 + 2 + kMaxNameBytes];
  ByteWriter wp(proof, sizeof proof);
  wp.Bytes(bmcRandom).U32Le(consoleId_).U8(kPrivAdministrator).U8(static_cast<uint8_t>(name.size())).Bytes(name);
  const Code code = Hmac(key, {proof, wp.Size()});
  uint8_t rakp3[8 + kCodeBytes];
  ByteWriter(rakp3, sizeof rakp3).U32Le(0).U32Le(bmcId_).Bytes(code);
  const std::optional<Bytes> rakp4 = Exchange(kRakp3, rakp3, kRakp4);
  if (!rakp4 || rakp4->size() < 2 || (*rakp4)[1] != kStatusOk) return false;

  // The session integrity key, over both randoms, the role and the name; K1 and K2 from it.
  uint8_t sikInput[2 * kRandomBytes + 2 + kMaxNameBytes];
  ByteWriter ws(sikInput, sizeof sikInput);
  // Here the console's random comes first. The BMC computes the same key for itself, so a change
  // of order or of a field gives keys that do not match.
  ws.Bytes(consoleRandom).Bytes(bmcRandom).U8(kPrivAdministrator).U8(static_cast<uint8_t>(name.size())).Bytes(name);
  const Code sik = Hmac(key, {sikInput, ws.Size()});
  const Bytes one(kKeyConstantBytes, 0x01);
  const Bytes two(kKeyConstantBytes, 0x02);
  const Code k1 = Hmac(sik, one);
  const Code k2 = Hmac(sik, two);
  std::copy(k1.begin(), k1.end(), k1_);
  // K2 is cut to 16 bytes, the size of an AES-128 key; xRC4 takes the same bytes as input to its
  // own key.
  std::copy(k2.begin(), k2.begin() + kAesBlock, aesKey_);
  return true;
}

// Resets the counter and both streams, so that the first request carries sequence 1 and starts a
// new xRC4 stream. Rakp needs the BMC's ID from OpenSession and is not tried when that fails.
bool PlusSession::Open(const std::string& user, const std::string& password) {
  sequence_ = 0;
  outbound_ = {};
  inbound_ = {};
  return OpenSession() && Rakp(user, password);
}

// Travels as an ordinary command inside the session, so the keys must still be in place. No answer
// and a refusal both give false.
bool PlusSession::Close() {
  uint8_t id[sizeof(uint32_t)];
  ByteWriter(id, sizeof id).U32Le(bmcId_);
  const std::optional<Answer> answer = Call(kNetFnApp, kCmdCloseSession, id);
  return answer && answer->code == 0;
}

// Builds the datagram without sending it. Each call advances both sequence numbers and, with xRC4,
// the key stream, so requests may be prepared in advance but have to go out in the order they were
// built.
Bytes PlusSession::Request(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data) {
  // Six bits wide, so 63 is followed by 0; on the wire it sits above the two LUN bits.
  ipmiSequence_ = static_cast<uint8_t>((ipmiSequence_ + 1) & kIpmiSequenceMask);
  Bytes message = {kBmcAddress, static_cast<uint8_t>(netFn << 2)};
  message.push_back(Checksum(message));
  message.insert(message.end(), {kConsoleAddress, static_cast<uint8_t>(ipmiSequence_ << 2), cmd});
  message.insert(message.end(), data.begin(), data.end());
  // The second checksum starts after the first one, at the console's address.
  message.push_back(Checksum(std::span<const uint8_t>(message).subspan(3)));

  const Bytes payload = Encrypt(message);
  Bytes datagram = Header(kEncrypted | kAuthenticated | kPayloadIpmi, bmcId_, ++sequence_, payload.size());
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  const size_t covered = datagram.size() - sizeof kRmcpHeader;
  // Brings the authenticated part, with its two trailing bytes, to a multiple of 4. With AES, a
  // 7-byte message makes a 32-byte payload and covers 44 bytes; a pad of 2 gives 44 + 2 + 2 = 48.
  const size_t pad = (kIntegrityAlignment - (covered + 2) % kIntegrityAlignment) % kIntegrityAlignment;
  datagram.insert(datagram.end(), pad, kIntegrityPad);
  datagram.insert(datagram.end(), {static_cast<uint8_t>(pad), kNextHeader});
  // Computed last, over the ciphertext, the pad and the trailer but not the RMCP header. The first
  // 16 of its 32 bytes are sent.
  const Code code = Hmac(k1_, std::span<const uint8_t>(datagram).subspan(sizeof kRmcpHeader));
  datagram.insert(datagram.end(), code.begin(), code.begin() + kIcvBytes);
  return datagram;
}

std::optional<Answer> PlusSession::Read(std::span<const uint8_t> datagram) {
  // Keeps the subtraction below from wrapping around on a short datagram.
  if (datagram.size() < kSessionHeaderBytes + kIcvBytes) return std::nullopt;
  const std::span<const uint8_t> covered =
      datagram.subspan(sizeof kRmcpHeader, datagram.size() - sizeof kRmcpHeader - kIcvBytes);
  const Code code = Hmac(k1_, covered);
  // Checked before anything is decrypted, so a damaged or foreign datagram is dropped without
  // moving the inbound xRC4 stream.
  if (CRYPTO_memcmp(code.data(), datagram.data() + datagram.size() - kIcvBytes, kIcvBytes) != 0) return std::nullopt;
  ByteReader in(datagram);
  in.Skip(sizeof kRmcpHeader + 1);
  const uint8_t type = in.U8();
  const uint32_t sessionId = in.U32Le();
  in.Skip(sizeof(uint32_t));
  const std::span<const uint8_t> payload = in.Bytes(in.U16Le());
  // Answers carry the console's ID, where requests carry the BMC's.
  if (!in.Ok() || type != (kEncrypted | kAuthenticated | kPayloadIpmi) || sessionId != consoleId_) return std::nullopt;
  const std::optional<Bytes> message = Decrypt(payload);
  if (!message || message->size() < kIpmiAnswerOverhead) return std::nullopt;
  constexpr size_t kSequenceAt = 4;
  constexpr size_t kCodeAt = 6;
  return Answer{.sequence = static_cast<uint8_t>((*message)[kSequenceAt] >> 2),
                .code = (*message)[kCodeAt],
                .data = Bytes(message->begin() + kCodeAt + 1, message->end() - 1)};
}

std::optional<Answer> PlusSession::Call(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data, int timeoutMs) {
  if (!SendAll(fd_, Request(netFn, cmd, data))) return std::nullopt;
  // One deadline for the whole call: answers that are passed over use up its time instead of
  // starting it again.
  const Nanoseconds deadline = Now() + static_cast<Nanoseconds>(timeoutMs) * 1000000;
  uint8_t buffer[kDatagramRoom];
  // A late answer to an earlier request is passed over.
  for (Nanoseconds left = deadline - Now(); left > 0; left = deadline - Now()) {
    // Rounds up, so that a remainder of 0.4 ms waits 1 ms instead of polling with no wait.
    const ssize_t got = Receive(fd_, buffer, static_cast<int>(left / 1000000) + 1);
    if (got < 0) return std::nullopt;
    // Late answers are read in full before they are dropped, which keeps the xRC4 stream in step.
    // Request has just set ipmiSequence_, so it names the command sent above.
    std::optional<Answer> answer = Read({buffer, static_cast<size_t>(got)});
    if (answer && answer->sequence == ipmiSequence_) return answer;
  }
  return std::nullopt;
}

}  // namespace bench
