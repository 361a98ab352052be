// Where the PEF configuration parameters sit in PEFSeldomConfig, shared by their Set and Get bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pef/pef.h"

enum PEFParameter : uint8_t {
  kPEFParamSetInProgress = 0,
  kPEFParamControl = 1,
  kPEFParamActionControl = 2,
  kPEFParamStartupDelay = 3,
  kPEFParamAlertStartupDelay = 4,
  kPEFParamFilterCount = 5,
  kPEFParamFilter = 6,
  kPEFParamFilterData1 = 7,
  kPEFParamPolicyCount = 8,
  kPEFParamPolicy = 9,
  kPEFParamGuid = 10,
  kPEFParamStringCount = 11,
  kPEFParamStringKeys = 12,
  kPEFParamStrings = 13,
};

inline constexpr uint8_t kAlertStringBlockBytes = 16;
inline constexpr uint8_t kAlertStringBlocks = 3;
inline constexpr uint8_t kGuidUseFlag = 0x01;

inline size_t PEFFilterOffset(uint8_t n) { return kPEFFilterTableOffset + kEventFilterBytes * (n - 1u); }
inline size_t PEFPolicyOffset(uint8_t n) { return PEFGetLayout().policyOffset + kAlertPolicyBytes * (n - 1u); }
inline size_t PEFStringOffset(uint8_t n) { return PEFGetLayout().stringOffset + kAlertStringBytes * (n - 1u); }

void PEFStoreSetInProgress(uint8_t value);
