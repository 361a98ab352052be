// PEF alerts: the Platform Event Traps of the alert policy walk and of Alert Immediate, the readers of the LAN
// alert settings they need, the alert strings and OEM custom fields, and the acknowledgement keys that PET
// Acknowledge compares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/deferred.h"
#include "event/sel_record.h"
#include "pef/lan_alert.h"

// Alert Immediate status (G_u8AlertStatus).
inline constexpr uint8_t kAlertStatusNone = 0x00;
inline constexpr uint8_t kAlertStatusNormalEnd = 0x01;
inline constexpr uint8_t kAlertStatusFailed = 0x03;
inline constexpr uint8_t kAlertStatusInProgress = 0xFF;
extern std::atomic<uint8_t> G_u8AlertStatus;

// Destination type bytes (LAN parameter 18 after its set selector).
inline constexpr uint8_t kDestTypeAckRequired = 0x80;
inline constexpr uint8_t kDestTypeKindMask = 0x07;
inline constexpr uint8_t kDestTypePETTrap = 0x00;
inline constexpr uint8_t kDestRetriesMask = 0x07;
inline constexpr uint8_t kMaxDestSelector = 8;

// A destination address (LAN parameter 19 after its set selector).
struct PEFDestAddress {
  uint8_t format;  // bits 7:4: 0 IPv4, 1 IPv6
  uint8_t gatewaySelector;
  uint8_t address[16];  // IPv4 in the first 4 bytes
  uint8_t mac[6];
  bool IsIPv6() const { return (format >> 4) == 1; }
};

// Readers of the LAN alert settings through the channel data-access chain: kAlertSettingRead,
// kDataAccessNotHandled (7) when the channel is not a LAN channel, kDataAccessBusy (8) when the handler is busy,
// kAlertSettingFailed when the read or its answer failed.
inline constexpr uint32_t kAlertSettingRead = 0;
inline constexpr uint32_t kAlertSettingFailed = 1;
uint32_t PEFGetLANDestType(uint8_t channelNumber, uint8_t setSelector, uint8_t out[kDestTypeBytes]);
// Also kAlertSettingFailed for a format that is neither IPv4 nor IPv6 and for an all-zero address.
uint32_t PEFGetLANDestAddr(uint8_t channelNumber, uint8_t setSelector, PEFDestAddress* out);
uint32_t PEFGetLANIPAddress(uint8_t channelNumber, uint32_t* out);
uint32_t PEFGetLANCommunity(uint8_t channelNumber, char out[kCommunityBytes + 1]);
// The completion code of the channel access read (00h), CCh for no channel or no handler, C0h when busy, FFh.
uint8_t PEFGetChannelAlerting(uint8_t channelNumber, uint8_t* enabled);

// Alert strings: a slot is the key (event filter number, alert string set) and 48 text bytes.
using AlertStringEntry = std::span<uint8_t>;
inline constexpr size_t kAlertStringKeyBytes = 2;
inline constexpr size_t kAlertStringTextBytes = 48;
// The volatile string 0, in RAM only; written by the PEF configuration commands with "PEF" held.
std::span<uint8_t> PEFAlertStringZero();
// Slot n (1..S) in PEFSeldomConfig; empty for any other n.
AlertStringEntry PEFGetAlertStringSlot(uint8_t n);
// The text bytes (at most 48, up to the first NUL) of the string to send; empty for none. A policy entry's key
// 00h sends none; a selector names string 0..S itself.
std::span<const uint8_t> PEFGetAlertString(uint8_t filterNumber, uint8_t key);
std::span<const uint8_t> PEFGetAlertStringBySelector(uint8_t selector);

// OEM custom fields into buffer (kPETMaxOEMBytes): the alert string record, the hook's data for record, and
// the end mark; the number of bytes written.
uint16_t PEFBuildOEMCustomFields(std::span<const uint8_t> text, const SELRecord* record, uint8_t* buffer);

// The PET acknowledgement key: sequence (LSB first), timestamp (LSB first), event source type, sensor
// device, sensor number, event data 1-3.
inline constexpr size_t kPETAckKeyBytes = 12;
// With "PEF" held, as the senders write the keys.
bool PEFAlertAckKeyMatches(std::span<const uint8_t, kPETAckKeyBytes> key);
bool PEFAlertImmediateAckKeyMatches(std::span<const uint8_t, kPETAckKeyBytes> key);
// With "PEF" held: stops "PEFDftAcknowledgeTimeout", clears the key and ends the alert with status 01h.
void PEFAlertImmediateAcknowledged();

// The PEF alert PET's GUID: from PEFInit and PEF configuration parameter 10.
void PEFSetAlertGUID(std::span<const uint8_t, 16> guid);

// PEF alerts, with "PEF" held on the low-speed task. PEFSendPETviaLANExec: 0 sent and acknowledgement awaited,
// 2 sent without acknowledgement, 4 busy, 1 failure. PEFSendAlertToDestination: 0 sent and acknowledgement
// awaited, 2 busy, 1 anything else.
inline constexpr uint32_t kPETSentAwaitAck = 0;
inline constexpr uint32_t kPETFailed = 1;
inline constexpr uint32_t kPETSentNoAck = 2;
inline constexpr uint32_t kPETBusy = 4;
uint32_t PEFSendPETviaLANExec();
inline constexpr uint32_t kAlertSentAwaitAck = 0;
inline constexpr uint32_t kAlertDone = 1;
inline constexpr uint32_t kAlertBusy = 2;
uint32_t PEFSendAlertToDestination(uint32_t first);
// The retries left of the current destination (state 6 counts them down) and its time-out in use.
extern uint8_t G_u8PEFRetryCount;
extern uint8_t G_u8PEFAckTimeoutSeconds;

// Alert Immediate: the body behind the command's front checks (request: channel, destination, string
// selector, optionally the 8 event bytes).
uint8_t PEFCAlertImmediateImp(const uint8_t* request, uint8_t requestLength, uint8_t* respLen, uint8_t* respData);
// 00h, D3h (no usable destination address) or FFh.
uint8_t PEFSendToPETByDefaultExec(const uint8_t* request, uint8_t requestLength);
// With "PEF" held; 0 or FFh.
uint8_t SendToPETByDefaultImp();
void PEFSendToPETByDefaultTimeout(uint32_t bit, GPEventEntry* entry, uint32_t mode);

// From PEFInit: the buffers, the Alert Immediate retry event and the GUID; false on failure.
bool PEFAlertInit();
// From the "PEFDftAcknowledgeTimeout" expiry: hands the retry to the low-speed task.
void PEFRaiseDefaultAckTimeout();

// States 4 and 6 of the PEF state machine: the alert policy walk and the re-send after an acknowledgement
// time-out.
void PEFWalkAlertPolicies();
void PEFRetryAlert();
