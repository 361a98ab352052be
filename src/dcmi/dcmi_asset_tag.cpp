// Get and Set Asset Tag: the tag is a text of at most 63 characters in a 64-byte file, read and written in
// pieces of up to 16 bytes; a host hook may keep it instead.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "platform/config_framework.h"

namespace {

// FRU product area type/length codes of the tag: 0-2 give completion codes 80h-82h, 3 (8-bit text) gives 83h
// unless the language is English.
constexpr const char* kTypeCodeKey = "fru_product_asset_tl_type";
constexpr const char* kLanguageKey = "fru_product_lang_code";
constexpr uint32_t kTypeText8Bit = 3;
constexpr uint32_t kLanguageEnglishDefault = 0;
constexpr uint32_t kLanguageEnglish = 25;
constexpr uint8_t kCcTypeCodeBase = 0x80;

struct AssetTag {
  uint8_t text[kAssetTagFileBytes] = {};
  uint8_t length = 0;
};

bool ReadAssetTag(AssetTag& tag) {
  FILE* file = std::fopen(G_azDefaultAssetTagFile, "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(tag.text, 1, kDcmiMaxStringLength, file);
  std::fclose(file);
  tag.text[std::min<size_t>(got, kDcmiMaxStringLength)] = 0;
  tag.length = static_cast<uint8_t>(strnlen(reinterpret_cast<const char*>(tag.text), kDcmiMaxStringLength));
  return true;
}

bool WriteAssetTag(const uint8_t (&text)[kAssetTagFileBytes]) {
  FILE* file = std::fopen(G_azDefaultAssetTagFile, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text, 1, sizeof text, file) == sizeof text;
  ok = std::fflush(file) == 0 && ok;
  ok = fsync(fileno(file)) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

uint32_t KeyOrZero(const char* key) {
  uint32_t value = 0;
  return yvo_config_get_int(key, &value) != 0 ? value : 0;
}

// The completion code the FRU settings give a tag; other type codes keep the one it had.
uint8_t TypeCodeCompletion(uint8_t current) {
  const uint32_t type = KeyOrZero(kTypeCodeKey);
  if (type < kTypeText8Bit) return static_cast<uint8_t>(kCcTypeCodeBase + type);
  if (type != kTypeText8Bit) return current;
  const uint32_t language = KeyOrZero(kLanguageKey);
  if (language == kLanguageEnglishDefault || language == kLanguageEnglish) return kCcOk;
  return static_cast<uint8_t>(kCcTypeCodeBase + kTypeText8Bit);
}

// The rules of a piece read from a tag of the piece's total length, starting from its completion code: an
// empty tag answers nothing, an offset at or past the end CAh, and the bytes stop at the tag's end.
uint8_t CutToTag(uint8_t offset, uint8_t count, DcmiAssetTagGetOut& piece) {
  if (piece.totalLength == 0) {
    piece.returned = 0;
    return piece.completionCode;
  }
  if (offset >= piece.totalLength) return kCcCannotReturnBytes;
  piece.returned = std::min({piece.returned, count, static_cast<uint8_t>(piece.totalLength - offset)});
  return piece.completionCode;
}

// The piece of the tag asked for, from the hook or from the file: its completion code, or CAh. What the hook
// answers is held to the same rules as the file, so its byte count never reaches past the tag or the piece.
uint8_t ReadPiece(uint8_t offset, uint8_t count, DcmiAssetTagGetOut& piece) {
  if (DcmiCmdHookFuncEntry != nullptr) {
    const DcmiStringGetIn in{.offset = offset, .count = count};
    const uint32_t result = DcmiCmdHookFuncEntry(kDcmiHookGetAssetTag, &in, &piece);
    if (result == kDcmiHookFailed) return kCcCannotReturnBytes;
    if (result != kDcmiHookNotHandled) {
      piece.returned = std::min(piece.returned, kDcmiAssetTagChunkBytes);
      return CutToTag(offset, count, piece);
    }
  }
  AssetTag tag;
  if (!ReadAssetTag(tag)) return kCcCannotReturnBytes;
  piece = {.completionCode = kCcOk, .totalLength = tag.length, .returned = count, .data = {}};
  const uint8_t code = CutToTag(offset, count, piece);
  if (code == kCcCannotReturnBytes) return code;
  std::memcpy(piece.data, tag.text + offset, piece.returned);
  return code;
}

}  // namespace

uint8_t CmdDcmiGetAssetTag(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  DcmiStringPiece asked;
  if (const uint8_t code = ReadStringGetPiece(*request, asked); code != kCcOk) return code;

  DcmiAssetTagGetOut piece = {};
  uint8_t code = ReadPiece(asked.offset, asked.count, piece);
  if (code == kCcCannotReturnBytes) return code;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(piece.totalLength);
  if (piece.totalLength != 0) {
    out.Bytes({piece.data, piece.returned});
    code = TypeCodeCompletion(code);
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return code;
}

namespace {

// Writes count bytes at offset over the stored tag; the tag ends after them. C9h when it cannot.
uint8_t WriteBuiltIn(uint8_t offset, std::span<const uint8_t> bytes, uint8_t* length) {
  AssetTag tag;
  const bool exists = ReadAssetTag(tag);
  if (exists ? offset > tag.length : offset != 0) return kCcParameterOutOfRange;
  uint8_t text[kAssetTagFileBytes] = {};
  std::memcpy(text, tag.text, offset);
  std::memcpy(text + offset, bytes.data(), bytes.size());
  if (!WriteAssetTag(text)) return kCcParameterOutOfRange;
  *length = static_cast<uint8_t>(strnlen(reinterpret_cast<const char*>(text), kDcmiMaxStringLength));
  return kCcOk;
}

// The hook's write, or the built-in one when there is no hook or it leaves the tag to us.
uint8_t WritePiece(uint8_t offset, std::span<const uint8_t> bytes, uint8_t* length) {
  if (DcmiCmdHookFuncEntry != nullptr) {
    const DcmiStringSetIn in{.offset = offset, .count = static_cast<uint8_t>(bytes.size()), .data = bytes.data()};
    DcmiStringSetOut out = {};
    const uint32_t result = DcmiCmdHookFuncEntry(kDcmiHookSetAssetTag, &in, &out);
    if (result == kDcmiHookFailed) return kCcParameterOutOfRange;
    if (result != kDcmiHookNotHandled) {
      *length = out.totalLength;
      return out.completionCode;
    }
  }
  return WriteBuiltIn(offset, bytes, length);
}

}  // namespace

uint8_t CmdDcmiSetAssetTag(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  DcmiStringPiece piece;
  if (const uint8_t code = ReadStringSetPiece(*request, piece); code != kCcOk) return code;

  uint8_t length = 0;
  if (const uint8_t code = WritePiece(piece.offset, piece.bytes, &length); code != kCcOk) return code;
  return AnswerStringSet(length, respLen, respData);
}
