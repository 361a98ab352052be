// What a host may ask of a session: the user name and key behind a channel handle.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

inline constexpr uint32_t kSessionUserPwdNameBytes = 16;
inline constexpr uint32_t kSessionUserPwdKeyBytes = 20;

// The user name and key (16 bytes for an IPMI v1.5 or serial session, else 20) of the session behind handle,
// and the IPMI channel number of its channel. 0 with status 0 when a session was found; 0 with status 1 on a
// session-less channel; 3 when the handle names no active session; 1 for a null output.
IPMI_API uint32_t GetSessionUserPwd(uint8_t handle, uint8_t* status, uint8_t name[kSessionUserPwdNameBytes],
                                    uint8_t key[kSessionUserPwdKeyBytes], uint8_t* channelNumber);
