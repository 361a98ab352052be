// The platform family the stack runs on, as the host names it in YOR_FAMILY. Every behaviour that differs
// between families asks here, so a new family is an enumerator and a row of this file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

enum class PlatformFamily : uint8_t { kUnset, kOther, kTesk, kKelvane, kMoj, kCorvale, kDustmere };

namespace platform_family_detail {
struct FamilyName {
  std::string_view name;
  PlatformFamily family;
};
inline constexpr FamilyName kFamilyNames[] = {
    {"tesk", PlatformFamily::kTesk},       {"kelvane", PlatformFamily::kKelvane},   {"moj", PlatformFamily::kMoj},
    {"corvale", PlatformFamily::kCorvale}, {"dustmere", PlatformFamily::kDustmere},
};
}  // namespace platform_family_detail

// Read from the environment at every call, never cached: the host may set the variable between two starts.
// kUnset only when the variable is absent; a value no row names (the empty one too) is kOther.
inline PlatformFamily CurrentPlatformFamily() {
  const char* const value = std::getenv("YOR_FAMILY");
  if (value == nullptr) return PlatformFamily::kUnset;
  for (const auto& row : platform_family_detail::kFamilyNames) {
    if (row.name == value) return row.family;
  }
  return PlatformFamily::kOther;
}

inline bool PlatformFamilyIs(PlatformFamily family) { return CurrentPlatformFamily() == family; }
