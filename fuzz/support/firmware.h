// The whole firmware, started once inside a fuzz program as the board starts it, and what the targets share
// to reach it: its sockets, IPMB-style checksums, and a stop for when it no longer answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The administrator's password the program gives the board's first start (user 2, "admin").
inline constexpr char kFuzzAdminName[] = "admin";
inline constexpr char kFuzzAdminPassword[] = "fuzz-admin-pw";

// Lays out the fixed files the firmware expects, starts it on a thread of its own and returns once its tasks
// run. Refuses (and ends the program) outside the board's sandbox: the firmware sets clocks and networks.
void StartFirmwareOnce();

// A fuzz input that left the firmware unable to answer ends the program, so that the input is kept. An
// earlier input may have begun it: the last inputs are kept too, in /state/artifacts/history/, named in the
// order they came, for the replay to feed in that order.
[[noreturn]] void StackStoppedAnswering(const char* where);
// Called with every input, for that history.
void RememberInput(const uint8_t* data, size_t size);

// An IPMB request from software ID 81h to the controller at 20h, with both checksums right.
Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data, uint8_t sequence);
// Puts both checksums of an IPMB message right in place (header at byte 2, body at the end); shorter
// messages are left as they are.
void MendIpmbChecksums(Bytes& message);
