// What the LAN configuration commands ask of a module built beside them later: the alerting side (IPv6 alert
// destinations).
// The declarations are weak: while a module is not part of the library its functions are null, and the
// commands behave as a controller without it does (no management port; no IPv6 alert destinations).
// They are hidden: only the library itself may answer them.
#pragma once

#include <cstdint>

// 0, CCh for a selector out of range or a bad value, C7h for a length that does not fit the field.
__attribute__((weak, visibility("hidden"))) uint8_t OnSetIPV6TrapData(uint8_t destination, uint8_t selector,
                                                                      uint8_t length, const uint8_t* data);
// 0 with the field's bytes and their count, or CCh for a selector out of range.
__attribute__((weak, visibility("hidden"))) uint8_t OnGetIPV6TrapData(uint8_t destination, uint8_t selector,
                                                                      uint8_t* length, uint8_t* data);
__attribute__((weak, visibility("hidden"))) uint8_t OnGetIPV6MaxDest(uint8_t* count);
