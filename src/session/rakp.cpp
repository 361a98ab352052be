// RMCP+ session setup over the eight setup slots of a channel: the entry that sorts the setup messages, what
// the steps share, and the RAKP values (the codes of RAKP 2-4, the session integrity key and K1/K2). Runs on
// the RMCP receive thread under the channel's session semaphore.
#include <cstring>

#include "channel/channel_services.h"
#include "core/services.h"
#include "platform/security_manager.h"
#include "session/integrity.h"
#include "session/rakp_setup.h"

namespace {

constexpr uint32_t kMsPerSecond = 1000;
constexpr const char kK1Constant = 0x01;
constexpr const char kK2Constant = 0x02;

bool SessionIdEquals(const IPMISessionID& id, std::span<const uint8_t> bytes) {
  return bytes.size() == sizeof(IPMISessionID) && id.slotIndex == bytes[0] && id.counter == bytes[1] &&
         id.deviceByte == bytes[2] && id.channelId == bytes[3];
}

// HMAC keyed with the user's password: the management port's temporary password is in the slot, every other
// user's password is applied by the security manager.
bool HmacWithUserKey(SessionTable& table, const SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out) {
  const uint8_t algorithm = slot.v20.authAlgorithm;
  if (RMCPIsCmmMgntPort(table.channelId) == kRMCPPortYes) {
    return IPMISessionCtrl20CalcHMAC(algorithm, data, length, slot.key, out) == kAuthCodeComputed;
  }
  const uint8_t userId = static_cast<uint8_t>(slot.userIndex + 1);
  uint16_t dataLength = static_cast<uint16_t>(length);
  return sm_getRAKPauth(algorithm, kSmKeyIsUserId, &userId, kRakpKeyBytes, data, &dataLength, out, 0) == 0;
}

bool HmacWithKey(uint8_t algorithm, const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length,
                 uint8_t* out) {
  uint16_t dataLength = static_cast<uint16_t>(length);
  return sm_getRAKPauth(algorithm, kSmKeyIsKey, key, keyLength, data, &dataLength, out, 0) == 0;
}

void WriteUserPart(ByteWriter& w, const SessionSlot& slot) {
  w.U8(slot.v20.requestedRole).U8(slot.v20.userNameLength);
  w.Bytes({reinterpret_cast<const uint8_t*>(slot.userName), slot.v20.userNameLength});
}

bool KgIsSet(const SessionTable& table) {
  for (uint8_t b : table.kg) {
    if (b != 0) return true;
  }
  return false;
}

// Derives K1 and K2 from the SIK, each HMAC(SIK, 20 bytes of the constant).
bool DeriveK1K2(SessionSlot& slot) {
  const uint8_t algorithm = slot.v20.authAlgorithm;
  const uint8_t sikLength = RakpAuthCodeLength(algorithm);
  uint8_t constant[kRakpKeyBytes];
  uint8_t out[kRakpCodeMaxBytes] = {};
  std::memset(constant, kK1Constant, sizeof(constant));
  bool ok = HmacWithKey(algorithm, slot.v20.sik, sikLength, constant, sizeof(constant), out);
  std::memcpy(slot.v20.k1, out, sizeof(slot.v20.k1));
  std::memset(constant, kK2Constant, sizeof(constant));
  ok = ok && HmacWithKey(algorithm, slot.v20.sik, sikLength, constant, sizeof(constant), out);
  std::memcpy(slot.v20.k2, out, sizeof(slot.v20.k2));
  OPENSSL_cleanse(out, sizeof(out));
  return ok;
}

// The setup slot a RAKP message names by its managed system session ID, or kNoSlot.
uint8_t NamedSetupSlot(SessionTable& table, std::span<const uint8_t> payload) {
  ByteReader in(payload);
  in.Skip(4);
  const std::span<const uint8_t> id = in.Bytes(sizeof(IPMISessionID));
  if (!in.Ok() || id[0] >= kSetupSlots) return kNoSlot;
  const SessionSlot& setup = SetupSlot(table, id[0]);
  if (setup.state == kSlotStateFree || !SessionIdEquals(setup.sessionId, id)) return kNoSlot;
  return id[0];
}

bool FromOpener(const SessionSlot& setup, const UDPPeerAddress& sender) {
  return sender.family == setup.peer.family &&
         std::memcmp(sender.address, setup.peer.address, sizeof(sender.address)) == 0;
}

}  // namespace

uint32_t SetupTimeSeconds() { return G_u32SessionSetupTime / kMsPerSecond; }

void IPMISessionCtrl20SendSetupError(SetupContext& c, uint32_t consoleSessionId, uint8_t status) {
  uint8_t answerType = 0;
  switch (c.message.payloadType) {
    case kPayloadOpenSessionRequest:
      answerType = kPayloadOpenSessionResponse;
      break;
    case kPayloadRakp1:
      answerType = kPayloadRakp2;
      break;
    case kPayloadRakp3:
      answerType = kPayloadRakp4;
      break;
    default:
      return;
  }
  SendSetupAnswer(c, answerType, [&](ByteWriter& w) { w.U8(c.tag).U8(status).U16Le(0).U32Le(consoleSessionId); });
}

void WriteSessionId(ByteWriter& w, const IPMISessionID& id) {
  w.U8(id.slotIndex).U8(id.counter).U8(id.deviceByte).U8(id.channelId);
}

bool IPMISessionCtrl20IsSetupExpired(SetupContext& c, uint8_t k) {
  SessionSlot& setup = SetupSlot(c.table, k);
  const uint32_t age = IPMISessionCtrlMonotonicSeconds() - setup.setupStart;
  // Once the setup timer has fired the setup is over, whatever its age; it ends here as a time-out, as it would
  // in the time-out handler.
  if (setup.expired.load() == 0 && age <= SetupTimeSeconds()) return false;
  IPMISessionCtrlCloseTempSession(c.table.channelId, k, kCloseInactivity);
  IPMISessionCtrl20SendSetupError(c, 0, kRakpInvalidSessionId);
  return true;
}

void WipeSetupSecrets(SessionSlot& slot) {
  OPENSSL_cleanse(slot.key, sizeof(slot.key));
  OPENSSL_cleanse(slot.v20.sik, sizeof(slot.v20.sik));
  OPENSSL_cleanse(slot.v20.k1, sizeof(slot.v20.k1));
  OPENSSL_cleanse(slot.v20.k2, sizeof(slot.v20.k2));
}

bool IPMISessionCtrl20CalcRAKPValue(RakpMode mode, SessionTable& table, SessionSlot& slot, uint8_t* out) {
  uint8_t data[4 + 4 + kRakpRandomBytes * 2 + kSysGUIDBytes + 2 + kSessionUserNameBytes];
  ByteWriter w(data, sizeof(data));
  uint8_t guid[kSysGUIDBytes];
  GetChannelSysGUID(table.channelId, guid);
  bool ok = false;
  switch (mode) {
    case RakpMode::kRakp2Code:
      w.U32Le(slot.v20.consoleSessionId);
      WriteSessionId(w, slot.sessionId);
      w.Bytes(slot.v20.consoleRandom).Bytes(slot.v20.bmcRandom).Bytes(guid);
      WriteUserPart(w, slot);
      ok = w.Ok() && HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kRakp3Code:
      w.Bytes(slot.v20.bmcRandom).U32Le(slot.v20.consoleSessionId);
      WriteUserPart(w, slot);
      ok = w.Ok() && HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kRakp4Icv:
      w.Bytes(slot.v20.consoleRandom);
      WriteSessionId(w, slot.sessionId);
      w.Bytes(guid);
      ok = w.Ok() && HmacWithKey(slot.v20.authAlgorithm, slot.v20.sik, RakpAuthCodeLength(slot.v20.authAlgorithm), data,
                                 static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kSik:
      w.Bytes(slot.v20.consoleRandom).Bytes(slot.v20.bmcRandom);
      WriteUserPart(w, slot);
      ok = w.Ok() &&
           (KgIsSet(table) ? HmacWithKey(slot.v20.authAlgorithm, table.kg, kRakpKeyBytes, data,
                                         static_cast<uint32_t>(w.Size()), slot.v20.sik)
                           : HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), slot.v20.sik));
      ok = ok && DeriveK1K2(slot);
      break;
  }
  OPENSSL_cleanse(data, sizeof(data));
  return ok;
}

uint8_t RakpAuthCodeLength(uint8_t algorithm) {
  constexpr uint8_t kLengths[] = {0, 20, 16, 32};
  return algorithm < sizeof(kLengths) ? kLengths[algorithm] : 0;
}

uint32_t IPMISessionCtrl20CalcHMAC(uint8_t algorithm, const uint8_t* data, uint32_t length, const uint8_t key[20],
                                   uint8_t* out) {
  switch (algorithm) {
    case kSmHmacSha1:
      return hmac_SHA1(data, length, key, kRakpKeyBytes, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    case kSmHmacMd5:
      return hmac_md5_sm(data, length, key, kRakpKeyBytes, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    case kSmHmacSha256:
      return hmac_SHA256(data, length, key, kRakpKeyBytes, out) == 0 ? kAuthCodeComputed : kAuthCodeNotComputed;
    default:
      return kAuthCodeNotComputed;
  }
}

void IPMISessionCtrl20SessionSetupSM(RMCPRecvRecord* record) {
  SessionTable* table = SessionTableOf(record->channelId);
  if (table == nullptr) return;
  ByteReader in(record->data, record->length);
  in.Skip(1);
  const uint8_t payloadType = in.U8();
  in.Skip(8);
  const uint16_t payloadLength = in.U16Le();
  if (!in.Ok()) return;
  SetupContext c{*record, *table, {payloadType, in.Rest(), payloadLength}, 0};
  if (payloadType == kPayloadOpenSessionRequest) return OnOpenSession(c);
  if (payloadType != kPayloadRakp1 && payloadType != kPayloadRakp3) return;
  const std::span<const uint8_t> payload = c.message.payload;
  c.tag = payload.empty() ? 0 : payload[0];
  const uint8_t k = payload.size() < kRakpSetupIdBytes ? kNoSlot : NamedSetupSlot(*table, payload);
  // A setup belongs to the address that opened it; to any other sender it names no setup.
  if (k == kNoSlot || !FromOpener(SetupSlot(*table, k), *record->peer)) {
    return IPMISessionCtrl20SendSetupError(c, 0, kRakpInvalidSessionId);
  }
  if (payloadType == kPayloadRakp1) return DispatchRAKP1(c, k);
  DispatchRAKP3(c, k);
}
