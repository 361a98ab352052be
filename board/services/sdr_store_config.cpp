// The board's configuration values the platform HAL serves by section and key. Other firmware processes learn
// from them where the SDR store keeps its file: NVRAM device 1's file.
#include <cstring>

#include "drivers/drivers.h"
#include "platform/platform_hal.h"

namespace {

struct ConfigValue {
  const char* section;
  const char* key;
  const char* (*value)();
};

const char* SDRFilePath() { return BoardNVRAMPath(BoardNVRAMFile::kSdr); }

constexpr ConfigValue kValues[] = {
    {"SDR", "file", SDRFilePath},
};

bool Matches(const char* expected, const char* given, uint32_t length) {
  return given != nullptr && std::strlen(expected) == length && std::memcmp(expected, given, length) == 0;
}

}  // namespace

int HWGetConfigureValue(const char* section, uint32_t sectionLength, const char* key, uint32_t keyLength,
                        char* value, uint32_t* valueLength) {
  if (value == nullptr || valueLength == nullptr) return 1;
  for (const ConfigValue& row : kValues) {
    if (!Matches(row.section, section, sectionLength) || !Matches(row.key, key, keyLength)) continue;
    const char* text = row.value();
    const size_t length = std::strlen(text);
    if (length > *valueLength) return 1;
    std::memcpy(value, text, length);
    *valueLength = static_cast<uint32_t>(length);
    return 0;
  }
  return 1;
}
