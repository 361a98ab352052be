// The board's SDR store, inside the board: what its start-up and its tests use beyond the store's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Forgets what the store read of the SDR device, so that the next call reads it again (after a test has put
// other bytes there, or replaced the device table).
void BoardSDRStoreReload();
// The repository file as the store would write it for these records (header with its checksum, records with
// their CRCs), for the shipped repository and for tests.
std::vector<uint8_t> BoardSDRFileImage(const std::vector<std::vector<uint8_t>>& records);
// The file's CRC of one record: CRC-16, polynomial 1021h, initial 0, no reflection, no final XOR.
uint16_t BoardSDRRecordCRC(const uint8_t* bytes, size_t length);
