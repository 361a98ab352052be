// PEF started for the alert tests, with one LAN channel (number 1) whose alert settings the test chooses:
// the destination types and addresses of sets 0-8, the community string and the channel's own address.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "trap_receiver.h"

inline constexpr uint8_t kAlertChannel = 1;
inline constexpr uint8_t kOtherChannel = 2;  // serial

struct FakeDestination {
  std::array<uint8_t, 3> type{};      // ack bit and kind, time-out, retries
  std::array<uint8_t, 17> address{};  // format, then the IPv4 or IPv6 form
};
// IPv4 127.0.0.1 or IPv6 ::1.
FakeDestination LoopbackDestination(bool ipv6, uint8_t typeByte, uint8_t timeout, uint8_t retries);
void SetDestination(uint8_t set, const FakeDestination& destination);
void SetCommunity(const std::string& community);

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The traps received, markers left out: a marker trap goes straight through the sender, and once it has
  // arrived every trap sent before it has too.
  std::vector<ReceivedTrap> TrapsBeforeMarker();
  TrapReceiver receiver_;
};
