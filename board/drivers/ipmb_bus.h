// The board's IPMB: one I2C bus on which the controller, a satellite controller and any outside clients of
// the state folder's "ipmb" socket are members. Only what the board's HAL and its tests need to see of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The socket through which programs outside the board join the bus; a packet is one IPMB frame.
inline constexpr const char* kBoardIpmbSocketPath = "/state/ipmb";
// The satellite's slave address (8-bit form, as in the frame's first byte).
inline constexpr uint8_t kBoardSatelliteAddress = 0x72;
// Frames the controller's receive buffer holds; a frame arriving at a full buffer is lost, as on the wire.
inline constexpr size_t kBoardIpmbReceiveDepth = 32;

// The frames waiting for the controller, and the outside clients on the bus.
uint16_t BoardIpmbPendingFrames();
size_t BoardIpmbClients();

// The satellite's answer to a frame put on the bus for it: a response frame, or nothing when the frame is
// damaged or not a request.
std::optional<std::vector<uint8_t>> BoardSatelliteAnswer(std::span<const uint8_t> frame);
// Two's complement of the byte sum, as the IPMB frame's checksums are.
uint8_t BoardIpmbChecksum(std::span<const uint8_t> bytes);
