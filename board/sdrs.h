// The board's own SDRs: the repository it ships, installed by the SDR store into an SDR device that has
// never held one. Records are given without their CRC; the store adds it.
#pragma once

#include <cstdint>
#include <vector>

using BoardSDRRecord = std::vector<uint8_t>;  // header and body

// The Management Engine's slave address on the IPMB, as the node manager record names it.
inline constexpr uint8_t kBoardManagementEngineAddress = 0x2C;

// The controller's locator first, then the sensors of the board's sensor table (all on LUN 0), and last the
// node manager record.
std::vector<BoardSDRRecord> BoardShippedSDRs();
