// Fixed-size block pools. A block is a zero-filled heap area of block size + 4 bytes, handed out 4 bytes in;
// the pool size is checked at creation but does not limit the number of blocks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/handle.h"
#include "os/layer.h"

struct LxBlockPoolRecord {
  char name[32];
  uint32_t blockSize;
  uint32_t poolSize;
};

namespace {

constexpr uint32_t kPoolNameChars = 31;
constexpr uint32_t kBlockHeaderBytes = 4;

constexpr uint32_t WholeWords(uint32_t bytes) { return bytes & ~uint32_t{3}; }

}  // namespace

LxStatus _lx_BlockPoolCreate(LxBlockPool* pool, const char* name, uint32_t blockSize, void*, uint32_t poolSize) {
  if (pool == nullptr) return kLxPoolError;
  // A zero block size has no whole multiple to check the pool against.
  if (blockSize == 0 || poolSize % blockSize != 0) return kLxSizeError;
  if (WholeWords(blockSize) + kBlockHeaderBytes > WholeWords(poolSize)) return kLxSizeError;
  if (LxOnTimerThread()) return kLxCallerError;
  auto* record = new (std::nothrow) LxBlockPoolRecord{};
  if (record == nullptr) return kLxPoolError;
  LxCopyName(record->name, name, kPoolNameChars);
  record->blockSize = blockSize;
  record->poolSize = poolSize;
  LxHandleStore(pool, record);
  return kLxSuccess;
}

LxStatus _lx_BlockAllocate(LxBlockPool* pool, void** block, LxWaitOption) {
  if (!LxIsLayerThread()) return kLxPoolError;
  LxBlockPoolRecord* record = LxHandleLoad(pool);
  if (record == nullptr) return kLxPoolError;
  if (block == nullptr) return kLxPtrError;
  auto* area = static_cast<uint8_t*>(std::calloc(1, size_t{record->blockSize} + kBlockHeaderBytes));
  if (area == nullptr) return kLxPoolError;
  *block = area + kBlockHeaderBytes;
  return kLxSuccess;
}

LxStatus _lx_BlockRelease(void* block) {
  if (!LxIsLayerThread()) return kLxPoolError;
  if (block == nullptr) return kLxPtrError;
  std::free(static_cast<uint8_t*>(block) - kBlockHeaderBytes);
  return kLxSuccess;
}
