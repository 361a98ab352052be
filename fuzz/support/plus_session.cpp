// The console's RMCP+ session.
#include "support/plus_session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "core/byte_io.h"

namespace {

constexpr uint8_t kAuthTypeRmcpPlus = 0x06;
constexpr uint8_t kPayloadOpenSessionRequest = 0x10;
constexpr uint8_t kPayloadOpenSessionResponse = 0x11;
constexpr uint8_t kPayloadRakp1 = 0x12;
constexpr uint8_t kPayloadRakp2 = 0x13;
constexpr uint8_t kPayloadRakp3 = 0x14;
constexpr uint8_t kPayloadRakp4 = 0x15;
constexpr uint8_t kEncryptedBit = 0x80;
constexpr uint8_t kAuthenticatedBit = 0x40;
constexpr uint8_t kPayloadTypeMask = 0x3F;
constexpr uint8_t kRoleAdministrator = 0x04;
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kNextHeader = 0x07;
constexpr uint8_t kIntegrityPad = 0xFF;
constexpr size_t kSessionHeaderBytes = 12;  // auth type, payload type, session ID, sequence, length
constexpr size_t kRmcpHeaderBytes = 4;
constexpr size_t kKeyBytes = 20;
constexpr size_t kAesBytes = 16;
constexpr size_t kIcvBytes = 12;
constexpr size_t kRandomBytes = 16;
constexpr int kSetupWaitMs = 3000;

Bytes HmacSha1(const Bytes& key, const Bytes& data) {
  Bytes out(kKeyBytes);
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
  return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void AppendU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Crypt(bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in) {
  Bytes out(in.size() + kAesBytes);
  int n = 0;
  int tail = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_CipherUpdate(context, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(context, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// The confidentiality trailer: pad bytes 1, 2, ... and their count, to a whole number of AES blocks.
Bytes Encrypt(const Bytes& key, const Bytes& payload) {
  Bytes plain = payload;
  uint8_t pad = 0;
  while ((plain.size() + 1) % kAesBytes != 0) plain.push_back(++pad);
  plain.push_back(pad);
  Bytes out(kAesBytes);
  RAND_bytes(out.data(), static_cast<int>(out.size()));
  Append(out, Crypt(true, key, out.data(), plain));
  return out;
}

std::optional<Bytes> Decrypt(const Bytes& key, const Bytes& data) {
  if (data.size() < 2 * kAesBytes || data.size() % kAesBytes != 0) return std::nullopt;
  Bytes plain = Crypt(false, key, data.data(), Bytes(data.begin() + kAesBytes, data.end()));
  if (plain.empty() || plain.back() >= plain.size()) return std::nullopt;
  plain.resize(plain.size() - plain.back() - 1);
  return plain;
}

struct Datagram {
  uint8_t payloadType;
  uint32_t sessionId;
  Bytes payload;
  Bytes signedPart;  // from the auth type to the next header, for the integrity code
  Bytes icv;
};

std::optional<Datagram> ParseDatagram(const Bytes& whole) {
  ByteReader in(whole.data(), whole.size());
  in.Skip(kRmcpHeaderBytes);
  const uint8_t authType = in.U8();
  Datagram d{.payloadType = in.U8(), .sessionId = in.U32Le(), .payload = {}, .signedPart = {}, .icv = {}};
  in.U32Le();
  const uint16_t length = in.U16Le();
  const std::span<const uint8_t> payload = in.Bytes(length);
  if (!in.Ok() || authType != kAuthTypeRmcpPlus) return std::nullopt;
  d.payload.assign(payload.begin(), payload.end());
  if ((d.payloadType & kAuthenticatedBit) != 0) {
    if (whole.size() < kRmcpHeaderBytes + kIcvBytes) return std::nullopt;
    d.signedPart.assign(whole.begin() + kRmcpHeaderBytes, whole.end() - kIcvBytes);
    d.icv.assign(whole.end() - kIcvBytes, whole.end());
  }
  return d;
}

}  // namespace

std::optional<Bytes> PlusSession::Setup(uint8_t payloadType, const Bytes& payload, uint8_t answerType) {
  Bytes body{kAuthTypeRmcpPlus, payloadType};
  AppendU32(body, 0);
  AppendU32(body, 0);
  body.push_back(static_cast<uint8_t>(payload.size()));
  body.push_back(static_cast<uint8_t>(payload.size() >> 8));
  Append(body, payload);
  console_.SendIpmi(body);
  for (;;) {
    const std::optional<Bytes> whole = console_.Receive(kSetupWaitMs);
    if (!whole) return std::nullopt;
    const std::optional<Datagram> d = ParseDatagram(*whole);
    if (d && d->payloadType == answerType && d->payload.size() >= 8 && d->payload[0] == tag_) return d->payload;
  }
}

bool PlusSession::Open() {
  const Bytes password = [] {
    Bytes key(kKeyBytes, 0);
    std::memcpy(key.data(), kFuzzAdminPassword, std::min(sizeof kFuzzAdminPassword - 1, kKeyBytes));
    return key;
  }();
  Bytes open{++tag_, 0, 0, 0};
  AppendU32(open, consoleSessionId_);
  for (uint8_t algorithmType = 0; algorithmType < 3; ++algorithmType)
    Append(open, {algorithmType, 0, 0, 8, 1, 0, 0, 0});
  const std::optional<Bytes> opened = Setup(kPayloadOpenSessionRequest, open, kPayloadOpenSessionResponse);
  if (!opened || (*opened)[1] != kStatusOk || opened->size() < 12) return false;
  bmcSessionId_ = ByteReader(opened->data() + 8, 4).U32Le();

  const Bytes name(kFuzzAdminName, kFuzzAdminName + sizeof kFuzzAdminName - 1);
  const Bytes user = [&] {
    Bytes u{kRoleAdministrator, static_cast<uint8_t>(name.size())};
    Append(u, name);
    return u;
  }();
  Bytes consoleRandom(kRandomBytes);
  RAND_bytes(consoleRandom.data(), static_cast<int>(consoleRandom.size()));
  Bytes rakp1{++tag_, 0, 0, 0};
  AppendU32(rakp1, bmcSessionId_);
  Append(rakp1, consoleRandom);
  Append(rakp1, {kRoleAdministrator, 0, 0, static_cast<uint8_t>(name.size())});
  Append(rakp1, name);
  const std::optional<Bytes> rakp2 = Setup(kPayloadRakp1, rakp1, kPayloadRakp2);
  constexpr size_t kRakp2Bytes = 40;
  if (!rakp2 || (*rakp2)[1] != kStatusOk || rakp2->size() < kRakp2Bytes) return false;
  const Bytes bmcRandom(rakp2->begin() + 8, rakp2->begin() + 24);

  Bytes covered = bmcRandom;
  AppendU32(covered, consoleSessionId_);
  Append(covered, user);
  Bytes rakp3{++tag_, kStatusOk, 0, 0};
  AppendU32(rakp3, bmcSessionId_);
  Append(rakp3, HmacSha1(password, covered));
  const std::optional<Bytes> rakp4 = Setup(kPayloadRakp3, rakp3, kPayloadRakp4);
  if (!rakp4 || (*rakp4)[1] != kStatusOk) return false;

  Bytes sikInput = consoleRandom;
  Append(sikInput, bmcRandom);
  Append(sikInput, user);
  const Bytes sik = HmacSha1(password, sikInput);
  k1_ = HmacSha1(sik, Bytes(kKeyBytes, 0x01));
  k2_ = HmacSha1(sik, Bytes(kKeyBytes, 0x02));
  k2_.resize(kAesBytes);
  sequence_ = 0;
  return true;
}

void PlusSession::Send(uint8_t payloadType, const Bytes& payload) {
  const Bytes encrypted = Encrypt(k2_, payload);
  Bytes body{kAuthTypeRmcpPlus,
             static_cast<uint8_t>(kEncryptedBit | kAuthenticatedBit | (payloadType & kPayloadTypeMask))};
  AppendU32(body, bmcSessionId_);
  AppendU32(body, ++sequence_);
  body.push_back(static_cast<uint8_t>(encrypted.size()));
  body.push_back(static_cast<uint8_t>(encrypted.size() >> 8));
  Append(body, encrypted);
  const size_t beforePad = body.size();
  while ((body.size() + 2) % 4 != 0) body.push_back(kIntegrityPad);
  body.push_back(static_cast<uint8_t>(body.size() - beforePad));
  body.push_back(kNextHeader);
  const Bytes code = HmacSha1(k1_, body);
  body.insert(body.end(), code.begin(), code.begin() + kIcvBytes);
  console_.SendIpmi(body);
}

std::optional<Bytes> PlusSession::Receive(int waitMs) {
  for (;;) {
    const std::optional<Bytes> whole = console_.Receive(waitMs);
    if (!whole) return std::nullopt;
    const std::optional<Datagram> d = ParseDatagram(*whole);
    if (!d || d->sessionId != consoleSessionId_ || (d->payloadType & kEncryptedBit) == 0 || d->icv.empty()) continue;
    const Bytes code = HmacSha1(k1_, d->signedPart);
    if (CRYPTO_memcmp(code.data(), d->icv.data(), kIcvBytes) != 0) continue;
    if (const std::optional<Bytes> plain = Decrypt(k2_, d->payload)) return plain;
  }
}
