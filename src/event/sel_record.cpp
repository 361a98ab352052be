// The SEL event record as stored bytes: one place that turns the record into bytes and back.
#include "event/sel_record.h"

#include <cstring>

#include "core/byte_io.h"

uint32_t MakeUINT32LSB(const uint8_t* bytes) {
  ByteReader in(bytes, 4);
  return in.U32Le();
}

std::array<uint8_t, kSELRecordBytes> SELRecordToBytes(const SELRecord& record) {
  std::array<uint8_t, kSELRecordBytes> out{};
  ByteWriter(out)
      .Bytes(record.au8RecordID)
      .U8(record.u8RecordType)
      .Bytes(record.au8Timestamp)
      .Bytes(record.au8GeneratorID)
      .U8(record.u8EvMRev)
      .U8(record.u8SensorType)
      .U8(record.u8SensorNum)
      .U8(record.u8EventAttr)
      .Bytes(record.au8EventData);
  return out;
}

bool SELRecordFromBytes(std::span<const uint8_t> bytes, SELRecord& record) {
  ByteReader in(bytes);
  SELRecord parsed{};
  in.CopyTo(parsed.au8RecordID);
  parsed.u8RecordType = in.U8();
  in.CopyTo(parsed.au8Timestamp);
  in.CopyTo(parsed.au8GeneratorID);
  parsed.u8EvMRev = in.U8();
  parsed.u8SensorType = in.U8();
  parsed.u8SensorNum = in.U8();
  parsed.u8EventAttr = in.U8();
  in.CopyTo(parsed.au8EventData);
  record = in.Ok() ? parsed : SELRecord{};
  return in.Ok();
}
