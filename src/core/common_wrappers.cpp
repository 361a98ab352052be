// Thin configuration-framework wrappers offered to customer code; nothing inside the firmware calls them.
#include "ipmistack/common.h"
#include "platform/config_framework.h"

int wyl_lock_semaphore(const char* name) { return yvo_semaphore_set(name); }

int wyl_unlock_semaphore(const char* name) { return yvo_semaphore_release(name); }

int wyl_config_set_int(const char* key, uint32_t value, uint32_t flag) {
  return yvo_config_set_int(key, value, flag != 0 ? 1 : 0);
}

int wyl_config_get_int(const char* key, uint32_t* out) { return yvo_config_get_int(key, out); }
