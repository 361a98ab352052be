// Inside the single-session control: the record of a channel and the lock that keeps the receive path, the
// commands and the inactivity timer from changing one record at the same time.
#pragma once

#include <cstdint>
#include <mutex>

#include "serial/single_session.h"

SingleSessRecord* SingleSessRecordOf(uint8_t channelId);
// The lock of a channel's record; channelId must be below kMaxSessionChannels.
std::mutex& SingleSessLockOf(uint8_t channelId);
// Close with the record's lock held: yes when an active session was closed.
uint32_t SingleSessCloseLocked(SingleSessRecord& record);
uint32_t SingleSessRestartTimerLocked(SingleSessRecord& record, uint32_t activate);
