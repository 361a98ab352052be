// The board's FRU inventory image and its installation at start.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> BoardFRUImage();
// Writes the image into FRU device 0 unless it already holds a valid common header; 0, or 1 when the device
// cannot be read or written. A row of the host's post-initialization table, before FRUCmdsInit.
uint8_t BoardFRUImageInstall();
