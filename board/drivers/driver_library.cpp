// The board's driver library services: an AES-128-CBC crypto node, memory blocks handed out by handle,
// and an I2C master with one EEPROM on bus 0 (other addresses do not acknowledge).
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hardware_drivers.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr size_t kAesBlock = 16;

std::mutex g_lock;
uint32_t g_nextHandle = 1;
std::map<uint32_t, std::array<uint8_t, kAesBlock>> g_cryptoNodes;
std::map<uintptr_t, std::vector<uint8_t>> g_memoryBlocks;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

int RunCipher(uintptr_t node, uintptr_t requestWord, int encrypt) {
  auto* request = reinterpret_cast<CryptoNodeRequest*>(requestWord);
  if (request == nullptr || request->length % kAesBlock != 0 || request->in == nullptr || request->out == nullptr) {
    return kFailed;
  }
  std::array<uint8_t, kAesBlock> key{};
  {
    const std::lock_guard guard(g_lock);
    const auto found = g_cryptoNodes.find(static_cast<uint32_t>(node));
    if (found == g_cryptoNodes.end()) return kFailed;
    key = found->second;
  }
  const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  if (context == nullptr ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), request->iv, encrypt) != 1) {
    return kFailed;
  }
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  if (request->length == 0) return kOk;
  uint8_t lastCipher[kAesBlock];
  const uint8_t* cipherSide = encrypt ? request->out : request->in;
  if (!encrypt) std::memcpy(lastCipher, request->in + request->length - kAesBlock, kAesBlock);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), request->out, &written, request->in, static_cast<int>(request->length)) != 1) {
    return kFailed;
  }
  if (encrypt) std::memcpy(lastCipher, cipherSide + request->length - kAesBlock, kAesBlock);
  std::memcpy(request->iv, lastCipher, kAesBlock);
  return kOk;
}

// Bus 0's EEPROM: a write sets the address from its first byte and stores the rest; a read goes on from
// the address.
constexpr uint8_t kEepromBus = 0;
constexpr uint8_t kEepromAddress = 0xA0;
constexpr int kCcNakOnWrite = 0x83;
constexpr int kCcUnspecified = 0xFF;
std::array<uint8_t, 256> g_eeprom{};
uint8_t g_eepromPointer = 0;

bool MemoryRange(const std::vector<uint8_t>& block, const DriverMemoryAccess* access) {
  return access != nullptr && access->data != nullptr && access->offset <= block.size() &&
         access->length <= block.size() - access->offset;
}

int AccessMemory(uintptr_t handle, uintptr_t accessWord, bool write) {
  const auto* access = reinterpret_cast<const DriverMemoryAccess*>(accessWord);
  const std::lock_guard guard(g_lock);
  const auto found = g_memoryBlocks.find(handle);
  if (found == g_memoryBlocks.end() || !MemoryRange(found->second, access)) return kFailed;
  uint8_t* at = found->second.data() + access->offset;
  if (write) {
    std::memcpy(at, access->data, access->length);
  } else {
    std::memcpy(access->data, at, access->length);
  }
  return kOk;
}

}  // namespace

int vrelCryptoOpenNode(uintptr_t nodeOut, uintptr_t keyWord) {
  auto* node = reinterpret_cast<uint32_t*>(nodeOut);
  const auto* key = reinterpret_cast<const uint8_t*>(keyWord);
  if (node == nullptr || key == nullptr) return kFailed;
  const std::lock_guard guard(g_lock);
  std::array<uint8_t, kAesBlock> stored{};
  std::memcpy(stored.data(), key, kAesBlock);
  *node = g_nextHandle++;
  g_cryptoNodes[*node] = stored;
  return kOk;
}

int vrelCryptoCloseNode(uintptr_t node, uintptr_t) {
  const std::lock_guard guard(g_lock);
  return g_cryptoNodes.erase(static_cast<uint32_t>(node)) == 1 ? kOk : kFailed;
}

int vrelCryptoEncrypt(uintptr_t node, uintptr_t request) { return RunCipher(node, request, 1); }
int vrelCryptoDecrypt(uintptr_t node, uintptr_t request) { return RunCipher(node, request, 0); }

int vrelMemRequest(uintptr_t bytes, uintptr_t handleOut) {
  auto* handle = reinterpret_cast<uintptr_t*>(handleOut);
  if (handle == nullptr || bytes == 0) return kFailed;
  const std::lock_guard guard(g_lock);
  *handle = g_nextHandle++;
  g_memoryBlocks[*handle] = std::vector<uint8_t>(bytes, 0);
  return kOk;
}

int vrelMemRelease(uintptr_t handle, uintptr_t) {
  const std::lock_guard guard(g_lock);
  return g_memoryBlocks.erase(handle) == 1 ? kOk : kFailed;
}

int vrelMemoryRead(uintptr_t handle, uintptr_t access) { return AccessMemory(handle, access, false); }
int vrelMemoryWrite(uintptr_t handle, uintptr_t access) { return AccessMemory(handle, access, true); }

int MasterIICBusMasterWriteRead(uint8_t bus, uint8_t slaveAddress, uint8_t* /*mode*/, uint32_t writeCount,
                                uint16_t readCount, uint8_t* writeData, uint8_t* readData) {
  return MasterIICBusMasterWriteReadOem(bus, slaveAddress, nullptr, writeCount, readCount, writeData, readData);
}

int MasterIICBusMasterWriteReadOem(uint8_t bus, uint8_t slaveAddress, uint8_t* status, uint32_t writeCount,
                                   uint16_t readCount, const uint8_t* writeData, uint8_t* readData) {
  if (status != nullptr) *status = 0;
  if (bus != kEepromBus || (slaveAddress & 0xFE) != kEepromAddress) return kCcNakOnWrite;
  if ((writeCount > 0 && writeData == nullptr) || (readCount > 0 && readData == nullptr)) return kCcUnspecified;
  const std::lock_guard guard(g_lock);
  for (uint32_t i = 0; i < writeCount; ++i) {
    if (i == 0) {
      g_eepromPointer = writeData[0];
    } else {
      g_eeprom[g_eepromPointer++] = writeData[i];
    }
  }
  for (uint16_t i = 0; i < readCount; ++i) readData[i] = g_eeprom[g_eepromPointer++];
  return kOk;
}
