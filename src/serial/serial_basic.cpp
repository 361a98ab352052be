// Basic mode of the serial channel: the byte parser the UART driver runs to collect one frame (start byte,
// escaped IPMB message, stop byte), and the mode operations that check, acknowledge, unescape and decode a
// received frame and frame the outgoing messages.
#include <array>

#include "channel/ipmb_frame.h"
#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/serial_mux_glue.h"

const SerChannelServiceFuncTable G_aSerChannelBServiceFuncTable = {SerBChannelActivate, SerBChannelEncode,
                                                                   SerBChannelReceiveMsg};

namespace {

constexpr uint8_t kMinFrameBytes = 3;     // start, stop and at least one byte: anything shorter is refused
constexpr uint8_t kMinReceivedFrame = 7;  // a frame of 6 bytes or less cannot hold a message
constexpr uint16_t kMinMessageBytes = kIpmbFrameOverhead;
constexpr uint16_t kMaxMessageBytes = 255;
constexpr uint16_t kReceiveBufferBytes = kSerOutputMaxBytes;
constexpr uint8_t kVerifyChecksums = 1;

// A special byte and the byte that follows the escape in its place.
struct Escape {
  uint8_t data;
  uint8_t sent;
};
constexpr std::array<Escape, 5> kEscapes{{
    {kSerBStart, 0xB0},
    {kSerBStop, 0xB5},
    {kSerBHandshake, 0xB6},
    {kSerBEscape, 0xBA},
    {kSerBEscapeChar, 0x3B},
}};

const Escape* EscapeOfData(uint8_t data) {
  for (const Escape& escape : kEscapes) {
    if (escape.data == data) return &escape;
  }
  return nullptr;
}

const Escape* EscapeOfSent(uint8_t sent) {
  for (const Escape& escape : kEscapes) {
    if (escape.sent == sent) return &escape;
  }
  return nullptr;
}

void Store(BasicCmdHandlerState* state, uint8_t byte) { state->frame[state->length++] = byte; }

void Restart(BasicCmdHandlerState* state) {
  state->length = 0;
  Store(state, kSerBStart);
  state->state = kSerBStartSeen;
}

// The message between start and stop, unescaped; 0 for a bad escape or a message too long for out.
uint16_t Unescape(const uint8_t* body, uint16_t length, std::array<uint8_t, kMaxMessageBytes>& out) {
  uint16_t n = 0;
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t byte = body[i];
    if (byte == kSerBEscape) {
      if (i + 1 >= length) return 0;
      const Escape* escape = EscapeOfSent(body[++i]);
      if (escape == nullptr) return 0;
      byte = escape->data;
    }
    if (n >= out.size()) return 0;
    out[n++] = byte;
  }
  return n;
}

}  // namespace

void BasicCmdHandlerInit(BasicCmdHandlerState* state, uint8_t* frame) {
  state->frame = frame;
  BasicCmdHandlerReset(state);
}

void BasicCmdHandlerReset(BasicCmdHandlerState* state) {
  state->state = kSerBIdle;
  state->length = 0;
}

uint8_t BasicCmdHandlerParse(BasicCmdHandlerState* state, uint8_t byte) {
  switch (state->state) {
    case kSerBIdle:
      if (byte == kSerBStart) Restart(state);
      break;
    case kSerBStartSeen:
      if (byte == kSerBStop) {
        BasicCmdHandlerReset(state);  // an empty frame
      } else if (byte != kSerBStart) {
        Store(state, byte);
        state->state = kSerBInFrame;
      }
      break;
    case kSerBInFrame:
      if (byte == kSerBStart) {
        Restart(state);
      } else if (byte == kSerBStop) {
        Store(state, byte);
        state->state = kSerBComplete;
      } else {
        Store(state, byte);
        // No stop within the longest frame: the bytes are dropped and the next start byte is awaited.
        if (state->length >= kSerBMaxFrame) BasicCmdHandlerReset(state);
      }
      break;
    default:
      break;
  }
  return state->state;
}

uint32_t SerBDecodeFrame(const uint8_t* frame, uint16_t length, IPMIMsg* msg) {
  if (frame == nullptr || msg == nullptr || length < kMinFrameBytes) return kSerBRefused;
  if (frame[0] != kSerBStart || frame[length - 1] != kSerBStop) return kSerBRefused;
  std::array<uint8_t, kMaxMessageBytes> message{};
  const uint16_t n = Unescape(frame + 1, static_cast<uint16_t>(length - 2), message);
  if (n < kMinMessageBytes || n > kMaxMessageBytes) return kSerBRefused;
  return ChannelDecodeIPMBMsg(static_cast<uint8_t>(n), message.data(), msg, kVerifyChecksums) == kIpmbFrameOk
             ? kSerBDecoded
             : kSerBRefused;
}

uint32_t SerBChannelEncode(uint8_t /*channelId*/, uint8_t /*sessionSlot*/, IPMIMsg* msg, SerOutputEntry* entry) {
  if (msg == nullptr || entry == nullptr) return kSerNothingToSend;
  std::array<uint8_t, kIpmbFrameMaxBytes> message{};
  uint8_t n = 0;
  ChannelEncodeIPMBMsg(&n, message.data(), msg);
  uint16_t out = 0;
  auto put = [&](uint8_t byte) {
    if (out >= kSerOutputMaxBytes) return false;
    entry->bytes[out++] = byte;
    return true;
  };
  bool fits = put(kSerBStart);
  for (uint8_t i = 0; i < n && fits; ++i) {
    const Escape* escape = EscapeOfData(message[i]);
    fits = escape == nullptr ? put(message[i]) : put(kSerBEscape) && put(escape->sent);
  }
  fits = fits && put(kSerBStop);
  // A frame longer than an entry is not sent at all rather than cut.
  if (!fits) return kSerNothingToSend;
  entry->count = static_cast<uint8_t>(out);
  entry->mode = kSerModeBasic;
  return kSerEntryFilled;
}

uint32_t SerBChannelActivate(uint8_t channelId) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return kSerFailed;
  if (SingleSessCtrlService(channelId, kSingleSessServiceBasic) != kSingleSessYes) return kSerFailed;
  SerResetSessTimeout(instance, 0);
  return kSerOk;
}

uint32_t SerBChannelReceiveMsg(uint8_t channelId) {
  const SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return kSerReceived;
  const uint8_t port = SerChannelIDToDevID(channelId);
  std::array<uint8_t, kReceiveBufferBytes> frame{};
  uint16_t length = 0;
  if (RawSerMsgRec(port, &length, frame.data()) != kRawOk || length == 0) return kSerReceived;
  if (length > frame.size()) return kSerReceived;
  if (instance->muxPosition != kMuxPositionBmc) return kSerReceived;
  // Every frame is acknowledged, before its contents are looked at.
  const uint8_t handshake = kSerBHandshake;
  RawSerMsgSend(port, 1, &handshake);
  if (length < kMinReceivedFrame) return kSerReceived;
  IPMIMsg msg{};
  if (SerBDecodeFrame(frame.data(), length, &msg) != kSerBDecoded) return kSerReceived;
  msg.SrcChn = static_cast<uint8_t>(channelId << 4);
  if (SingleSessCtrlRetrievePrivilege(channelId, nullptr, &msg.Priv) != kSingleSessOk) return kSerReceived;
  SingleSessCtrlMsgHandle(channelId, &msg);
  return kSerReceived;
}
