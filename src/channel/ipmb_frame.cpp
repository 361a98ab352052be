// Coding and decoding of IPMB frames between the wire and the IPMI message record.
#include "channel/ipmb_frame.h"

#include <algorithm>
#include <span>

#include "core/byte_io.h"
#include "core/utils.h"

namespace {

constexpr uint8_t kChecksum1Covers = 2;   // bytes 0-1
constexpr uint8_t kChecksum2Start = 3;    // from the second address up to the byte before the last
constexpr uint8_t kMinResponseFrame = 8;  // a response carries at least its completion code

constexpr bool IsResponse(uint8_t netFnLun) { return (netFnLun & kResponseNetFnBit) != 0; }
constexpr uint8_t WithLun(uint8_t upper, uint8_t lunFrom) {
  return static_cast<uint8_t>((upper & ~kLunMask) | (lunFrom & kLunMask));
}

}  // namespace

uint32_t ChannelEncodeIPMBMsg(uint8_t* frameLen, uint8_t* frame, const IPMIMsg* msg) {
  const uint8_t dataLen = std::min<uint8_t>(msg->CmdDataLen, kIpmiMaxDataLen);
  const bool response = IsResponse(msg->NetFnLUN);
  // The record keeps the request's orientation; a response frame names the requester first.
  const uint8_t firstAddress = response ? msg->RqA : msg->RsA;
  const uint8_t secondAddress = response ? msg->RsA : msg->RqA;
  const uint8_t netFnByte = response ? WithLun(msg->NetFnLUN, msg->RqSeqLUN) : msg->NetFnLUN;
  const uint8_t seqByte = response ? WithLun(msg->RqSeqLUN, msg->NetFnLUN) : msg->RqSeqLUN;

  ByteWriter out(frame, kIpmbFrameMaxBytes);
  out.U8(firstAddress).U8(netFnByte);
  out.U8(ZeroSumChecksum({frame, kChecksum1Covers}));
  out.U8(secondAddress).U8(seqByte).U8(msg->CmdId);
  out.Bytes(std::span<const uint8_t>(msg->CmdData, dataLen));
  out.U8(ZeroSumChecksum({frame + kChecksum2Start, out.Size() - kChecksum2Start}));
  // The length counts what was written, so a record that claims more data than a frame holds cannot make
  // the sender transmit bytes that were never encoded.
  *frameLen = static_cast<uint8_t>(out.Size());
  return kIpmbFrameOk;
}

uint32_t ChannelDecodeIPMBMsg(uint8_t frameLen, const uint8_t* frame, IPMIMsg* msg, uint8_t verify) {
  if (frameLen < kIpmbFrameOverhead) return kIpmbFrameBad;
  const std::span<const uint8_t> wire(frame, frameLen);
  if (verify != 0) {
    if (ZeroSumChecksum(wire.first(kChecksum1Covers)) != wire[kChecksum1Covers]) return kIpmbFrameBad;
    const size_t covered = wire.size() - 1u - kChecksum2Start;
    if (ZeroSumChecksum(wire.subspan(kChecksum2Start, covered)) != wire.back()) return kIpmbFrameBad;
  }

  ByteReader in(wire);
  const uint8_t firstAddress = in.U8();
  const uint8_t netFnByte = in.U8();
  in.Skip(1);
  const uint8_t secondAddress = in.U8();
  const uint8_t seqByte = in.U8();
  const uint8_t cmd = in.U8();
  const uint8_t dataLen = std::min<uint8_t>(static_cast<uint8_t>(frameLen - kIpmbFrameOverhead), kIpmiMaxDataLen);
  const std::span<const uint8_t> data = in.Bytes(dataLen);
  if (!in.Ok()) return kIpmbFrameBad;

  const bool response = IsResponse(netFnByte);
  if (response && frameLen < kMinResponseFrame) return kIpmbFrameBad;
  msg->RsA = response ? secondAddress : firstAddress;
  msg->RqA = response ? firstAddress : secondAddress;
  msg->NetFnLUN = response ? WithLun(netFnByte, seqByte) : netFnByte;
  msg->RqSeqLUN = response ? WithLun(seqByte, netFnByte) : seqByte;
  msg->CmdId = cmd;
  msg->CmdDataLen = dataLen;
  std::copy(data.begin(), data.end(), msg->CmdData);
  return kIpmbFrameOk;
}
