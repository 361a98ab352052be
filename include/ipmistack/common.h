// What a host calls of the common services: the start-up rows of the system parameters and of the
// configuration-framework connection, and the thin framework wrappers offered to customer code.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Initialization rows: kInitRowOk.
IPMI_API uint8_t SysParamInit(void);
// Connects to the configuration framework, waiting for the processes it depends on. Runs before any module
// registers an event handler.
IPMI_API uint8_t IPC_YVOPreInit(void);
// Subscribes to every registered event name and starts the wait for the renewal signal (SIGUSR2).
IPMI_API uint8_t IPC_YVOPostInit(void);
// Hands the current event-name list to the framework again; 0.
IPMI_API uint32_t IPC_YVOReRegisterEventCB(void);
// Ends the connection; the framework's result.
IPMI_API int IPC_YVOStop(uint32_t a, uint32_t b);

// Configuration-framework wrappers for customer code.
IPMI_API int wyl_lock_semaphore(const char* name);
IPMI_API int wyl_unlock_semaphore(const char* name);
// A non-zero flag makes the write announce itself to the key's subscribers.
IPMI_API int wyl_config_set_int(const char* key, uint32_t value, uint32_t flag);
IPMI_API int wyl_config_get_int(const char* key, uint32_t* out);
