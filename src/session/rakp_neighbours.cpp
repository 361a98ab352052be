// What RMCP+ session setup reads of its neighbours apart from the user table: the login-failure report of the
// v1.5 layer and the DCMI mode of the command tables (their headers and the user table's share names).
#include "core/log.h"
#include "dispatch/command_tables.h"
#include "platform/log_service.h"
#include "session/rakp.h"
#include "session/session_table.h"
#include "session/v15.h"

void RakpReportLoginFailure(RakpFailure kind, const uint8_t* name, uint32_t nameBytes, const void* peer) {
  // The name may fill all 16 bytes without a terminator; it is the client's, so it is logged escaped.
  const std::string escaped = LogEscape(name, nameBytes < kSessionUserNameBytes ? nameBytes : kSessionUserNameBytes);
  const char* text = escaped.c_str();
  switch (kind) {
    case RakpFailure::kRakp1Client:
      rz_log(kSessionLogCategory, "RAKP1 lockout client, user %s\n", text);
      break;
    case RakpFailure::kRakp3Client:
      rz_log(kSessionLogCategory, "RAKP3 lockout client, user %s\n", text);
      break;
    case RakpFailure::kRakp3Bmc:
      rz_log(kSessionLogCategory, "RAKP3 lockout BMC, user %s\n", text);
      break;
    case RakpFailure::kSetupTimeout:
      rz_log(kSessionLogCategory, "Session timeout lockout, user %s\n", text);
      break;
  }
  SessionReportLoginFailure(name, nameBytes < kSessionUserNameBytes ? nameBytes : kSessionUserNameBytes,
                            static_cast<const UDPPeerAddress*>(peer));
}

bool RakpDcmiOnlyMode() { return G_u32DcmiInitMode == kDcmiModeOnly; }
