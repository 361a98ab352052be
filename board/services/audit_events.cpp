// The board's audit trail, software event messages and application events: configuration requests the firmware
// audits, the numbered messages it sends and the events it raises go to the system log, one line each.
#include <syslog.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/platform_services.h"
#include "services/software_messages.h"

namespace {

// The texts of a record are terminated by the firmware; a damaged one is still not read past its field.
int FieldLength(const char* field, size_t size) { return static_cast<int>(strnlen(field, size)); }

// A message's parameter record may name users and peers; the log shows only its number and size.
constexpr size_t kSoftwareMessageHistory = 64;
std::mutex g_softwareMessagesMutex;
std::deque<uint32_t> g_softwareMessages;

}  // namespace

std::vector<uint32_t> board::RecentSoftwareMessages() {
  const std::lock_guard<std::mutex> lock(g_softwareMessagesMutex);
  return {g_softwareMessages.begin(), g_softwareMessages.end()};
}

void board::ForgetSoftwareMessages() {
  const std::lock_guard<std::mutex> lock(g_softwareMessagesMutex);
  g_softwareMessages.clear();
}

std::vector<uint32_t> board::TakeSoftwareMessages() {
  const std::lock_guard<std::mutex> lock(g_softwareMessagesMutex);
  std::vector<uint32_t> taken(g_softwareMessages.begin(), g_softwareMessages.end());
  g_softwareMessages.clear();
  return taken;
}

int sw_msg_dispatcher(uint32_t number, const void* parameter, uint32_t length) {
  if (parameter == nullptr && length != 0) return 1;
  syslog(LOG_USER | LOG_NOTICE, "software event message %u (%u bytes)", number, length);
  const std::lock_guard<std::mutex> lock(g_softwareMessagesMutex);
  if (g_softwareMessages.size() == kSoftwareMessageHistory) g_softwareMessages.pop_front();
  g_softwareMessages.push_back(number);
  return 0;
}

int sw_msg251_dispatcher(const SWE251Record* record) {
  if (record == nullptr) return 1;
  syslog(LOG_AUTH | LOG_NOTICE, "audit: %.*s from %.*s: %.*s%.*s%.*s",
         FieldLength(record->requesterName, kSWE251TextBytes), record->requesterName,
         FieldLength(record->requesterAddress, kSWE251TextBytes), record->requesterAddress,
         FieldLength(record->hex[0], kSWE251HexPartBytes), record->hex[0],
         FieldLength(record->hex[1], kSWE251HexPartBytes), record->hex[1],
         FieldLength(record->hex[2], kSWE251HexPartBytes), record->hex[2]);
  return 0;
}

int eddc_appevt_send(uint32_t source, uint32_t kind, uint32_t event, uint32_t data) {
  syslog(LOG_USER | LOG_WARNING, "application event %u.%u.%u (%u)", source, kind, event, data);
  return 0;
}
