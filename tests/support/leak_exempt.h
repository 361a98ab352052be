// Start steps whose allocations live as long as the test program, as they do in the firmware, and which the
// leak check would otherwise report at exit.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

struct PSRegisterEntry;

// Runs f with the leak check off and hands back its result.
template <typename F>
auto WithoutLeakCheck(F f) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  auto result = f();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  return result;
}

// Starts persistent storage over the rows given, on the NVRAM of the device table in force; its result.
uint32_t StartStorageWith(const PSRegisterEntry* rows);
