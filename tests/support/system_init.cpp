// Completing the system's start in a test program without start rows of its own.
#include "support/system_init.h"

#include "core/startup.h"

namespace {

const MemorySizeFunction kNoSizes[] = {nullptr};
const SysInitFunctionEntry kNoRows[] = {{"end", 0, 0, nullptr}};

}  // namespace

uint32_t SystemInitWithoutRows(uintptr_t runTimeMemory) {
  return SystemInitWith(runTimeMemory, {.memorySizes = kNoSizes, .preInit = kNoRows, .postInit = kNoRows});
}
