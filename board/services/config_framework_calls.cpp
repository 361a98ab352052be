// The framework calls built on the typed ones: fixed-size text slots, byte values kept as hex text, and the
// counter increment.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config_framework.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kConfigFailed = -1;
// A byte value stored with the persist flag also leaves a file of its name here, which tells the firmware's
// other parts that the value was stored.
constexpr const char* kPersistentDirectory = "/flash/data0/yvo/persistent";

// A key names a file of the directory only when it cannot name a path.
bool FileNameSafe(const char* key) {
  return std::strchr(key, '/') == nullptr && std::strcmp(key, ".") != 0 && std::strcmp(key, "..") != 0;
}

void MarkPersistent(const char* key, const std::string& text) {
  if (!FileNameSafe(key)) return;
  mkdir("/flash/data0/yvo", 0755);
  mkdir(kPersistentDirectory, 0755);
  const std::string path = std::string(kPersistentDirectory) + "/" + key;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int yvo_config_get_str_n(const char* key, char* out, size_t outSize) { return yvo_config_get_str(key, out, outSize); }

int yvo_config_get(const char* key, void* buffer, uint32_t* length) {
  if (buffer == nullptr || length == nullptr) return kConfigFailed;
  // One byte more than the longest value that fits, to tell a value that is too long from one that fits.
  std::string text(static_cast<size_t>(*length) * 2 + 2, '\0');
  if (yvo_config_get_str(key, text.data(), text.size()) == 0) return kYvoConfigAbsent;
  text.resize(text.find('\0'));
  if (text.size() % 2 != 0 || text.size() / 2 > *length) return kConfigFailed;
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < text.size() / 2; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return kConfigFailed;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *length = static_cast<uint32_t>(text.size() / 2);
  return 0;
}

int yvo_config_set(const char* key, const void* data, uint32_t length, int flag) {
  if (data == nullptr && length != 0) return 0;
  const auto* in = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve(static_cast<size_t>(length) * 2);
  for (uint32_t i = 0; i < length; ++i) {
    text.push_back(kHexDigits[in[i] >> 4]);
    text.push_back(kHexDigits[in[i] & 0x0F]);
  }
  if (yvo_config_set_str(key, text.c_str(), flag) == 0) return 0;
  if (flag != 0) MarkPersistent(key, text);
  return 1;
}

int yvo_config_incr_int(const char* key, int flag) {
  uint32_t value = 0;
  yvo_config_get_int(key, &value);
  return yvo_config_set_int(key, value + 1, flag);
}
