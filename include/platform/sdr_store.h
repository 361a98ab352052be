// The SDR store: the repository file behind the SDR commands and the initialization agent, outside the
// library. The file is the content of NVRAM device 1 byte for byte: a file header, then the records back to
// back, each its 5-byte header, its body (length in header byte 4, at most 64) and a CRC-16 of header and
// body (polynomial 1021h, initial 0), least significant byte first. The 8-byte header carries the record count
// in bytes 5-6 (LSB first) and in byte 7 the zero-sum checksum of bytes 0-6; the 2-byte header the count in
// byte 0 and the checksum of byte 0 in byte 1.
//
// Adds, deletes and the clear happen inside one configuration-mode bracket: enter, change, exit with commit
// 1 (written) or 0 (dropped). Results are 0 for success unless a line says otherwise.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

inline constexpr uint8_t kSDRStoreNewHeaderBytes = 8;
inline constexpr uint8_t kSDRStoreOldHeaderBytes = 2;
inline constexpr uint8_t kSDRRecordHeaderBytes = 5;
inline constexpr uint8_t kSDRRecordCRCBytes = 2;
inline constexpr uint8_t kSDRMaxBodyBytes = 64;
inline constexpr uint16_t kSDRRecordIDFirst = 0x0000;
inline constexpr uint16_t kSDRRecordIDLast = 0xFFFF;
inline constexpr uint16_t kSDRNoRecordID = 0xFFFF;
// The result of qorv_sdr_add when the repository has no room for the record.
inline constexpr int kSDRStoreNoSpace = 5;

// The handle of one configuration-mode bracket; handed back unchanged to the calls inside it.
using SDRConfigHandle = uintptr_t;

// Counts and sizes of the repository as stored now.
IPMI_API uint16_t qorv_sdr_rec_count(void);
// Bytes of the device not taken by the header and the records.
IPMI_API uint32_t qorv_sdr_free_space(void);
// Bytes of the device available to records (the device size less the header).
IPMI_API uint32_t qorv_sdr_total_space(void);
// Bytes the file occupies: header and records; 0 when the store has no file.
IPMI_API uint32_t qorv_sdr_file_size(void);
// The file header's length: kSDRStoreNewHeaderBytes or kSDRStoreOldHeaderBytes.
IPMI_API uint8_t qorv_sdr_header_len(void);
// Non-zero when the file has the 8-byte header.
IPMI_API int qorv_sdr_is_new_header(void);
// Non-zero when the store keeps the add and erase timestamps itself.
IPMI_API int qorv_sdr_is_v2_header(void);

// Raw reads of the file: the header (length bytes, at most the header's), and the 5-byte header of the record
// that starts at offset.
IPMI_API int qorv_sdr_read_file_header(uint8_t* buffer, uint32_t length);
IPMI_API int qorv_sdr_read_sdr_header(uint16_t offset, uint8_t header[kSDRRecordHeaderBytes]);

// The record at SDR index (0 = the first in the file) as stored: header, body and CRC, cut to bufferSize.
// handle is 0 outside a configuration-mode bracket. 1 when there is no such index or the read fails.
IPMI_API int qorv_sdr_get_entry_byindex(SDRConfigHandle handle, uint16_t index, uint32_t bufferSize,
                                        uint8_t* buffer);
// The record with recordId (0000h the first, FFFFh the last): header and body, cut to bufferSize, without
// the CRC; *recordLength = header and body; *nextRecordId = the following record's ID, FFFFh after the last.
// 1 when there is no such record or the read fails.
IPMI_API int qorv_sdr_get_entry(SDRConfigHandle handle, uint16_t recordId, uint32_t bufferSize,
                                uint16_t* nextRecordId, uint16_t* recordLength, uint8_t* buffer);
// Non-zero when a record carries the ID.
IPMI_API int qorv_sdr_exist_recordid(uint16_t recordId);
// The lowest record ID from 1 up that no record carries; kSDRNoRecordID when none is left.
IPMI_API uint16_t qorv_sdr_unused_recordid(void);

// The configuration-mode bracket.
IPMI_API int qorv_sdr_enter_config_mode(SDRConfigHandle* handle);
IPMI_API int qorv_sdr_exit_config_mode(SDRConfigHandle handle, uint32_t commit);
// Appends a record of length bytes (header and body; the store adds the CRC). kSDRStoreNoSpace when it does not
// fit; 1 for a malformed record or a record ID already taken.
IPMI_API int qorv_sdr_add(SDRConfigHandle handle, uint16_t length, const uint8_t* record);
// 1 when no record carries the ID.
IPMI_API int qorv_sdr_delete(SDRConfigHandle handle, uint16_t recordId);
IPMI_API int qorv_sdr_clear_all(SDRConfigHandle handle);

// The most recent add and erase times in seconds, kept by the store when qorv_sdr_is_v2_header is non-zero.
IPMI_API int qorv_sdr_get_add_timestamp(uint32_t* seconds);
IPMI_API int qorv_sdr_set_add_timestamp(uint32_t seconds);
IPMI_API int qorv_sdr_get_erase_timestamp(uint32_t* seconds);
IPMI_API int qorv_sdr_set_erase_timestamp(uint32_t seconds);
