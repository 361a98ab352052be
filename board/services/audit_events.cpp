// The board's audit trail and application events: configuration requests the firmware audits and the events
// it raises go to the system log, one line each.
#include <syslog.h>

#include <cstring>

#include "platform/platform_services.h"

namespace {

// The texts of a record are terminated by the firmware; a damaged one is still not read past its field.
int FieldLength(const char* field, size_t size) { return static_cast<int>(strnlen(field, size)); }

}  // namespace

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
