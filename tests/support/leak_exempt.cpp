// Persistent storage started for a test program's whole run.
#include "support/leak_exempt.h"

#include "storage/persistent_storage.h"

uint32_t StartStorageWith(const PSRegisterEntry* rows) {
  return WithoutLeakCheck([rows] { return PSInitializeWith(rows); });
}
