// Common services: the self-test results that Get Self Test Results reports.
#pragma once

#include <cstdint>

// Standard self-test codes.
inline constexpr uint8_t kSelfTestCorruptedDevice = 0x57;
inline constexpr uint8_t kSelfTestFatalHardware = 0x58;
// Detail bits of code 57h.
inline constexpr uint8_t kSelfTestSelDevice = 0x80;
inline constexpr uint8_t kSelfTestSdrDevice = 0x40;
inline constexpr uint8_t kSelfTestFruDevice = 0x20;
inline constexpr uint8_t kSelfTestInternalUseArea = 0x04;
// Kinds of the extended self-test masks.
inline constexpr uint32_t kSelfTestKindDevice = 0x80;

void SetStdSelfTestError(uint8_t code, uint8_t detail);
void GetStdSelfTestError(uint8_t* code, uint8_t* detail);
void SetSelfTestError(uint32_t kind, uint32_t index, uint32_t bits);
