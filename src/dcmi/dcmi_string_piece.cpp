// The request that opens a Get or Set of a DCMI string, shared by the asset tag and the management
// controller identifier: the group extension, then the offset and count of a piece of the string.
#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"

namespace {

constexpr uint8_t kMaxOffset = 62;
constexpr uint8_t kSetHeaderBytes = 3;  // group, offset, count

// The group, offset and count that open the request; CCh for another group, C9h for a piece longer than 16
// bytes or beginning past the string's last offset.
uint8_t ReadPieceHeader(ByteReader& in, DcmiStringPiece& piece) {
  const uint8_t group = in.U8();
  piece.offset = in.U8();
  piece.count = in.U8();
  if (group != kDcmiGroupExtension) return kCcInvalidDataField;
  if (piece.offset > kMaxOffset || piece.count > kDcmiAssetTagChunkBytes) return kCcParameterOutOfRange;
  return kCcOk;
}

}  // namespace

uint8_t ReadStringGetPiece(const IPMIMsg& request, DcmiStringPiece& piece) {
  ByteReader in(MsgData(request));
  if (const uint8_t cc = ReadPieceHeader(in, piece); cc != kCcOk) return cc;
  if (piece.offset + piece.count > kDcmiMaxStringLength) return kCcParameterOutOfRange;
  return kCcOk;
}

uint8_t ReadStringSetPiece(const IPMIMsg& request, DcmiStringPiece& piece) {
  ByteReader in(MsgData(request));
  if (const uint8_t cc = ReadPieceHeader(in, piece); cc != kCcOk) return cc;
  if (piece.count + kSetHeaderBytes != request.CmdDataLen) return kCcReqDataLenInvalid;
  if (piece.offset + piece.count > kDcmiMaxStringLength) return kCcParameterOutOfRange;
  piece.bytes = in.Bytes(piece.count);
  return kCcOk;
}

uint8_t AnswerStringSet(uint8_t length, uint8_t* respLen, uint8_t* respData) {
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(length);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
