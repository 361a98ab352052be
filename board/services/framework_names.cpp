// Name checks and rendezvous paths of the configuration framework.
#include "services/framework_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace framework {

bool ValidKey(const char* name) {
  if (name == nullptr) return false;
  const size_t length = strnlen(name, kMaxNameBytes + 1);
  if (length == 0 || length > kMaxNameBytes) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool ValidFileName(const char* name) {
  if (name == nullptr || name[0] == '.') return false;
  const size_t length = strnlen(name, kMaxFileNameBytes + 1);
  if (length == 0 || length > kMaxFileNameBytes) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string EventSocketPath(long processId) { return std::string(kEventDir) + "/" + std::to_string(processId); }

std::string FunctionSocketPath(const char* name) { return std::string(kFunctionDir) + "/" + name; }

std::string SemaphorePath(const char* name) { return std::string(kSemaphoreDir) + "/" + name; }

bool EnsureRunDirs() {
  for (const char* dir : {kRunDir, kEventDir, kFunctionDir, kSemaphoreDir}) {
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace framework
