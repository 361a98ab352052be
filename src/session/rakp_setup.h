// What the steps of RMCP+ session setup share: the message being answered, how an answer is sent from the
// table's transmit area, the setup slot's common checks, and the RAKP values computed for the steps.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <span>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "rmcp/rmcp.h"
#include "session/rakp.h"
#include "session/rmcpplus.h"
#include "session/session_table.h"

inline constexpr uint32_t kRakpRandomBytes = 16;
inline constexpr uint32_t kRakpKeyBytes = 20;
inline constexpr uint32_t kRakpCodeMaxBytes = 32;  // the longest code or key: HMAC-SHA256
inline constexpr uint32_t kRakpSetupIdBytes = 8;   // tag, 3 bytes, managed system session ID
inline constexpr uint8_t kRakpPrivOem = 5;

// The parts of a session-setup datagram: the payload is the bytes received, whatever the header's length field
// claims; each step refuses a message whose two lengths are not both its own.
struct SetupMessage {
  uint8_t payloadType;
  std::span<const uint8_t> payload;
  uint16_t declaredLength;  // the header's payload length
};

struct SetupContext {
  RMCPRecvRecord& record;
  SessionTable& table;
  SetupMessage message;
  uint8_t tag;
};

// Sends header (12 bytes) and payload written by build into the transmit area, after the room for the RMCP
// header.
template <typename Build>
void SendSetupAnswer(SetupContext& c, uint8_t payloadType, Build build) {
  constexpr uint32_t kReplyRoom = kTransmitAreaBytes - kRMCPHeaderBytes;
  uint8_t* datagram = c.table.transmitArea + kRMCPHeaderBytes;
  ByteWriter payload(datagram + kRmcpPlusHeaderBytes, kReplyRoom - kRmcpPlusHeaderBytes);
  build(payload);
  if (!payload.Ok()) return;
  ByteWriter header(datagram, kRmcpPlusHeaderBytes);
  header.U8(kRmcpPlusAuthType).U8(payloadType).U32Le(0).U32Le(0).U16Le(static_cast<uint16_t>(payload.Size()));
  RMCPSendIPMIMsg(c.table.channelId, c.record.peer, static_cast<uint32_t>(kRmcpPlusHeaderBytes + payload.Size()),
                  datagram);
  OPENSSL_cleanse(datagram, kReplyRoom);
}

// The answer of the step being refused, with the status.
void IPMISessionCtrl20SendSetupError(SetupContext& c, uint32_t consoleSessionId, uint8_t status);
void WriteSessionId(ByteWriter& w, const IPMISessionID& id);
// The setup time in seconds.
uint32_t SetupTimeSeconds();
// True, with the setup closed and refused, once setup slot k has run past the setup time.
bool IPMISessionCtrl20IsSetupExpired(SetupContext& c, uint8_t k);
void WipeSetupSecrets(SessionSlot& slot);
// The value of the YOR_FAMILY variable, or null.
const char* Family();
bool FamilyIs(const char* name);

enum class RakpMode : uint8_t { kRakp2Code = 1, kRakp3Code = 2, kRakp4Icv = 3, kSik = 4 };
// Computes one RAKP value into out (32 bytes of room); false when the computation failed. kSik also derives
// K1 and K2.
bool IPMISessionCtrl20CalcRAKPValue(RakpMode mode, SessionTable& table, SessionSlot& slot, uint8_t* out);

// The steps: an Open Session request, and RAKP 1 and RAKP 3 for setup slot k.
void OnOpenSession(SetupContext& c);
void DispatchRAKP1(SetupContext& c, uint8_t k);
void DispatchRAKP3(SetupContext& c, uint8_t k);
