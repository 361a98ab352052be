// The board's configuration framework: typed keys over the store, an event named after every key that is
// set, named events, remote functions and named semaphores shared by the processes of the board.
// Values are kept as text, so that a key written from the command line reads back through any typed getter
// that can parse it.
#include "platform/config_framework.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "services/config_store.h"
#include "services/framework_bus.h"
#include "services/framework_names.h"

namespace {

using framework::Bus;
using framework::ConfigStore;

// The framework argument handed to subscribers of a key's event; raised events carry their own type.
constexpr uint32_t kKeyEventArgument = 1;

std::mutex g_attachLock;
std::string g_processName;

void RefreshKey(const std::string& key) { ConfigStore::Instance().Refresh(key); }

// Every process that reads keys keeps its RAM copy current by listening for changes, so the store and
// the framework thread come up together, at attach or at the first use.
bool Attach() {
  ConfigStore& store = ConfigStore::Instance();
  Bus& bus = Bus::Instance();
  if (!bus.Running() && !bus.Start(RefreshKey)) return false;
  return store.Open(framework::kStorePath);
}

std::optional<std::string> Read(const char* key) {
  if (!framework::ValidKey(key) || !Attach()) return std::nullopt;
  return ConfigStore::Instance().Get(key);
}

template <typename T>
std::optional<T> ParseUnsigned(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  T value{};
  const auto [end, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

std::optional<uint8_t> ParseBool(const std::string& text) {
  if (text == "1" || text == "true") return 1;
  if (text == "0" || text == "false") return 0;
  return std::nullopt;
}

// Writes the key, then tells every process: they read it again, and subscribers of its name hear of it
// unless the caller asked for a quiet write (flag 0).
int Write(const char* key, const std::string& text, uint32_t value, int flag) {
  if (!framework::ValidKey(key) || !Attach()) return 0;
  if (!ConfigStore::Instance().Set(key, text)) return 0;
  framework::EventMessage change;
  change.flags = framework::kEventKeyChanged | (flag != 0 ? framework::kEventNotify : 0);
  change.argument = kKeyEventArgument;
  change.value = value;
  change.name = key;
  change.data.assign(text.begin(), text.end());
  Bus::Publish(change);
  return 1;
}

}  // namespace

int yvo_init(const char* processName, uint32_t /*flags*/, int /*mode*/) {
  if (!Attach()) return -1;
  const std::lock_guard lock(g_attachLock);
  g_processName = processName == nullptr ? std::to_string(static_cast<long>(getpid())) : processName;
  return 0;
}

int yvo_end(uint32_t /*a*/, uint32_t /*b*/) {
  Bus::Instance().Stop();
  return 0;
}

int yvo_config_get_int(const char* key, uint32_t* out) {
  const std::optional<std::string> text = Read(key);
  if (out == nullptr || !text) return 0;
  const std::optional<uint32_t> value = ParseUnsigned<uint32_t>(*text);
  if (!value) return 0;
  *out = *value;
  return 1;
}

int yvo_config_get_int64(const char* key, uint64_t* out) {
  const std::optional<std::string> text = Read(key);
  if (out == nullptr || !text) return 0;
  const std::optional<uint64_t> value = ParseUnsigned<uint64_t>(*text);
  if (!value) return 0;
  *out = *value;
  return 1;
}

int yvo_config_get_bool(const char* key, uint8_t* out) {
  const std::optional<std::string> text = Read(key);
  if (out == nullptr || !text) return 0;
  const std::optional<uint8_t> value = ParseBool(*text);
  if (!value) return 0;
  *out = *value;
  return 1;
}

int yvo_config_get_str(const char* key, char* out, size_t outSize) {
  const std::optional<std::string> text = Read(key);
  if (out == nullptr || outSize == 0 || !text) return 0;
  const size_t copied = std::min(text->size(), outSize - 1);
  std::memcpy(out, text->data(), copied);
  out[copied] = '\0';
  return 1;
}

int yvo_config_set_int(const char* key, uint32_t value, int flag) {
  return Write(key, std::to_string(value), value, flag);
}

int yvo_config_set_bool(const char* key, uint8_t value, int flag) {
  const uint8_t normalized = value != 0 ? 1 : 0;
  return Write(key, normalized != 0 ? "1" : "0", normalized, flag);
}

int yvo_config_set_str(const char* key, const char* text, int flag) {
  if (text == nullptr) return 0;
  return Write(key, text, 0, flag);
}

int yvo_event_callback_register(int count, const char* const* names, YvoEventCallback callback) {
  if (count < 0 || (count > 0 && names == nullptr) || callback == nullptr || !Attach()) return -1;
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    if (!Bus::Instance().Subscribe(names[i], callback)) ++refused;
  }
  return refused == 0 ? 0 : -1;
}

int yvo_event_type_occurred(int type, const char* name, uint32_t length, const void* data) {
  if (!framework::ValidKey(name) || length > framework::kMaxEventDataBytes || (length > 0 && data == nullptr)) {
    return 0;
  }
  framework::EventMessage event;
  event.flags = framework::kEventNotify;
  event.argument = static_cast<uint32_t>(type);
  event.value = length;
  event.name = name;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length > 0) event.data.assign(bytes, bytes + length);
  return Bus::Publish(event) ? 1 : 0;
}

int yvo_function_register(const char* name, YvoFunction function) {
  if (!Attach()) return framework::kCallFailed;
  return Bus::Instance().RegisterFunction(name, function);
}

int yvo_function_execute_with_timeout_setting(const char* name, uint32_t inputLength, const void* input,
                                              uint32_t outputLength, void* output, uint32_t milliseconds) {
  return framework::ExecuteFunction(name, inputLength, input, outputLength, output, milliseconds);
}
