// The OEM command set's dispatcher: checks the enterprise number, finds the sub-command's row, applies its
// privilege and length rules and frames the answer behind the request's own prefix.
#include <algorithm>

#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "oem/oem_commands.h"

namespace {

constexpr uint8_t kOEMUnansweredCode = 0xFF;

constexpr VEKOEMHandleEntry Row(uint16_t subCommand, uint8_t minPrivilege, uint8_t lengthRule,
                                VEKOEMSubCmdHandler handler) {
  return {subCommand, minPrivilege, lengthRule, handler};
}

}  // namespace

// clang-format off
const VEKOEMHandleEntry G_asVEKOEMHandleTable[] = {
    Row(0x0600, kPrivUser,          ExactLength(1),  CmdGetFWInfo),
    Row(0x0601, kPrivUser,          ExactLength(0),  CmdGetFWID),
    Row(0x0640, kPrivAdministrator, ExactLength(16), CmdSetSysGUID),
    Row(0x0641, kPrivAdministrator, ExactLength(1),  CmdSetBMCSA),
    Row(0x0642, kPrivAdministrator, ExactLength(0),  CmdGetBMCSA),
    Row(0x0643, kPrivAdministrator, ExactLength(1),  CmdGracefulReset),
    Row(0x0644, kPrivAdministrator, ExactLength(0),  CmdGetDCMIMode),
    Row(0x0645, kPrivAdministrator, ExactLength(0),  CmdPwmrGetActivateStatus),
    Row(0x0646, kPrivAdministrator, ExactLength(1),  CmdPwmrActivateDeactivate),
    Row(0x0647, kPrivAdministrator, ExactLength(4),  CmdPwmrGetPowerReading),
    Row(0x0648, kPrivAdministrator, ExactLength(4),  CmdPwmrGetPowerLimit),
    Row(0x0649, kPrivAdministrator, ExactLength(11), CmdPwmrSetPowerLimit),
    Row(0x0650, kPrivAdministrator, ExactLength(0),  CmdGetNMPTMode),
    Row(0x0440, kPrivAdministrator, MinLength(1),    CmdSensorTest),
    Row(0x0441, kPrivAdministrator, ExactLength(1),  CmdGetPowerSupplyInfo),
    Row(0x0454, kPrivAdministrator, ExactLength(0),  CmdGetPresentSensorCount),
    Row(0x0455, kPrivAdministrator, ExactLength(1),  CmdGetPresentSensorNumber),
    Row(0x0A01, kPrivAdministrator, ExactLength(4),  CmdResetToDefaultVEK),
    Row(0x0C01, kPrivAdministrator, ExactLength(1),  CmdSetNICTeamingMode),
    Row(0x0C02, kPrivAdministrator, ExactLength(0),  CmdGetNICTeamingMode),
    Row(0x0C09, kPrivAdministrator, MinLength(2),    CmdSetIPv6ConfigParam),
    Row(0x0C0A, kPrivAdministrator, MinLength(4),    CmdGetIPv6ConfigParam),
    Row(0x0C06, kPrivAdministrator, ExactLength(0),  CmdGetTotalSharedLOMs),
    Row(0x0C07, kPrivAdministrator, ExactLength(1),  CmdSetTotalSharedLOMs),
    Row(0x0C08, kPrivAdministrator, ExactLength(1),  CmdGetChannelNum),
    Row(0x1000, kPrivAdministrator, ExactLength(8),  CmdMemoryChk),
    Row(0x1001, kPrivAdministrator, ExactLength(0),  CmdGetDynaAllocMemorySize),
};
// clang-format on
const uint8_t G_u8VEKOEMHandleTableSize = static_cast<uint8_t>(std::size(G_asVEKOEMHandleTable));

uint8_t CmdVEKOEMCmdHandler(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint32_t iana = in.U24Le();
  const uint16_t subCommand = in.U16Be();
  if (!in.Ok() || iana != kOemCommandSetEnterpriseNumber) return kCcInvalidDataField;

  const VEKOEMHandleEntry* const end = G_asVEKOEMHandleTable + G_u8VEKOEMHandleTableSize;
  const VEKOEMHandleEntry* row =
      std::find_if(G_asVEKOEMHandleTable, end, [&](const VEKOEMHandleEntry& r) { return r.subCommand == subCommand; });
  if (row == end) return kCcInvalidDataField;
  if (request->Priv < row->minPrivilege) return kCcInsufficientPrivilege;
  const auto dataLen = static_cast<uint8_t>(in.Remaining());
  if (!LengthRuleAdmits(row->lengthRule, dataLen)) return kCcReqDataLenInvalid;

  uint8_t code = kOEMUnansweredCode;
  uint8_t dataOut = 0;
  if (!row->handler(request, dataLen, request->CmdData + kOEMPrefixBytes, &dataOut, respData + kOEMPrefixBytes,
                    &code)) {
    return code;
  }
  std::copy_n(request->CmdData, kOEMPrefixBytes, respData);
  *respLen = static_cast<uint8_t>(dataOut + kOEMPrefixBytes);
  return code;
}
