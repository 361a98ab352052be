// The configuration framework: keys, named events, remote functions with time-outs and named semaphores,
// shared by the processes of the BMC. Getters answer non-zero when the key was read and the output written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"

inline constexpr uint32_t kYvoEventDataBytes = 128;

using YvoEventCallback = uint32_t (*)(uint32_t argument, const char* eventName, uint32_t value, void* data);
// A remote function: sets *resultType, reads inputLength bytes of input, writes its answer to output.
using YvoFunction = uint32_t (*)(uint32_t* resultType, uint32_t inputLength, const void* input, void* output);

IPMI_API int yvo_init(const char* processName, uint32_t flags, int mode);
IPMI_API int yvo_end(uint32_t a, uint32_t b);

IPMI_API int yvo_config_get_int(const char* key, uint32_t* out);
IPMI_API int yvo_config_get_int64(const char* key, uint64_t* out);
IPMI_API int yvo_config_get_bool(const char* key, uint8_t* out);
// Writes at most outSize bytes, the text always terminated.
IPMI_API int yvo_config_get_str(const char* key, char* out, size_t outSize);
// The same text call under the name the firmware's fixed-size slots use.
IPMI_API int yvo_config_get_str_n(const char* key, char* out, size_t outSize);
// Bytes of a key written by yvo_config_set: 0 with *length the bytes read; kYvoConfigAbsent when the key is not
// there; any other value when the value cannot be read or is longer than *length.
inline constexpr int kYvoConfigAbsent = -4;
IPMI_API int yvo_config_get(const char* key, void* buffer, uint32_t* length);
// Setters answer 1 when the value is stored. Each set raises an event named after the key to the processes
// that subscribe to it (argument 1, value the number stored, data the value as text); flag 0 stores quietly.
IPMI_API int yvo_config_set_int(const char* key, uint32_t value, int flag);
IPMI_API int yvo_config_set_bool(const char* key, uint8_t value, int flag);
IPMI_API int yvo_config_set_str(const char* key, const char* text, int flag);
// Stores bytes (kept as hex text, so that they read back through yvo_config_get only). 1 when stored.
IPMI_API int yvo_config_set(const char* key, const void* data, uint32_t length, int flag);
// Adds one to an integer key (a missing key counts as 0); 1 when stored.
IPMI_API int yvo_config_incr_int(const char* key, int flag);

// Subscribes the process to the named events; the callback runs on a thread of the framework. A name
// subscribed again is served by the newer callback only. 0 on success.
IPMI_API int yvo_event_callback_register(int count, const char* const* names, YvoEventCallback callback);
// Raises the event to every subscriber of the board (argument: the type; value: the length; data: a copy,
// zero-padded to at least kYvoEventDataBytes). Non-zero when raised.
IPMI_API int yvo_event_type_occurred(int type, const char* name, uint32_t length, const void* data);

// 0 when offered, negative on failure (also when another live process offers the name).
IPMI_API int yvo_function_register(const char* name, YvoFunction function);
// 0 when the function ran and filled the output; negative on failure or when the time ran out.
IPMI_API int yvo_function_execute_with_timeout_setting(const char* name, uint32_t inputLength, const void* input,
                                                       uint32_t outputLength, void* output, uint32_t milliseconds);

// Take (waiting as long as needed) and give a semaphore shared by the board's processes; 0 or -1.
IPMI_API int yvo_semaphore_set(const char* name);
IPMI_API int yvo_semaphore_release(const char* name);
