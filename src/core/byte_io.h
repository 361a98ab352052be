// The one bounded reader and writer through which bytes from outside are parsed and answers are built.
// A read past the end yields zeros and marks the reader failed; a write past the capacity writes nothing
// and marks the writer failed. Callers parse first, test Ok() once, and act after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16Le() { return static_cast<uint16_t>(Take(2)); }
  // Three bytes, least significant first: the IANA enterprise numbers of IPMI.
  uint32_t U24Le() { return static_cast<uint32_t>(Take(3)); }
  uint32_t U32Le() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64Le() { return Take(8); }
  uint16_t U16Be() { return static_cast<uint16_t>(TakeBe(2)); }
  uint32_t U32Be() { return static_cast<uint32_t>(TakeBe(4)); }

  // The next n bytes, or an empty span (and a failed reader) when fewer remain.
  std::span<const uint8_t> Bytes(size_t n) {
    if (!Has(n)) return {};
    const std::span<const uint8_t> out(data_ + pos_, n);
    pos_ += n;
    return out;
  }
  // Copies exactly out.size() bytes, or zero-fills out and fails.
  bool CopyTo(std::span<uint8_t> out) {
    const std::span<const uint8_t> in = Bytes(out.size());
    if (in.size() != out.size()) {
      std::memset(out.data(), 0, out.size());
      return false;
    }
    if (!in.empty()) std::memcpy(out.data(), in.data(), in.size());
    return true;
  }
  bool Skip(size_t n) { return Bytes(n).size() == n; }
  // Everything not read yet; the reader is then at its end.
  std::span<const uint8_t> Rest() { return Bytes(Remaining()); }

  size_t Remaining() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == size_; }
  bool Ok() const { return ok_; }

 private:
  bool Has(size_t n) {
    if (ok_ && n <= size_ - pos_) return true;
    ok_ = false;
    return false;
  }
  uint64_t Take(size_t n) {
    if (!Has(n)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return value;
  }
  uint64_t TakeBe(size_t n) {
    if (!Has(n)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | data_[pos_ + i];
    pos_ += n;
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t capacity) : data_(data), capacity_(data == nullptr ? 0 : capacity) {}
  explicit ByteWriter(std::span<uint8_t> bytes) : ByteWriter(bytes.data(), bytes.size()) {}

  ByteWriter& U8(uint8_t v) { return Put(v, 1); }
  ByteWriter& U16Le(uint16_t v) { return Put(v, 2); }
  ByteWriter& U32Le(uint32_t v) { return Put(v, 4); }
  ByteWriter& U64Le(uint64_t v) { return Put(v, 8); }
  ByteWriter& U16Be(uint16_t v) { return PutBe(v, 2); }
  ByteWriter& U32Be(uint32_t v) { return PutBe(v, 4); }
  ByteWriter& Bytes(std::span<const uint8_t> bytes) {
    if (!Has(bytes.size())) return *this;
    if (!bytes.empty()) std::memcpy(data_ + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
    return *this;
  }
  ByteWriter& Fill(size_t n, uint8_t value) {
    if (!Has(n)) return *this;
    std::memset(data_ + pos_, value, n);
    pos_ += n;
    return *this;
  }

  size_t Size() const { return pos_; }
  size_t Remaining() const { return capacity_ - pos_; }
  bool Ok() const { return ok_; }
  std::span<const uint8_t> Written() const { return {data_, pos_}; }

 private:
  bool Has(size_t n) {
    if (ok_ && n <= capacity_ - pos_) return true;
    ok_ = false;
    return false;
  }
  ByteWriter& Put(uint64_t v, size_t n) {
    if (!Has(n)) return *this;
    for (size_t i = 0; i < n; ++i) data_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
    pos_ += n;
    return *this;
  }
  ByteWriter& PutBe(uint64_t v, size_t n) {
    if (!Has(n)) return *this;
    for (size_t i = 0; i < n; ++i) data_[pos_ + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    pos_ += n;
    return *this;
  }

  uint8_t* data_;
  size_t capacity_;
  size_t pos_ = 0;
  bool ok_ = true;
};
