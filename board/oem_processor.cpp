// The board's OEM command processor, the host's side of the default OEM command table. That table routes
// to it every OEM command it lists and a few standard ones that a host may answer in its own way (chassis
// status and identify, power restore policy, FRU access, ACPI power state). The board answers Chassis
// Identify itself; a standard command the library serves is answered by the library's handler under the
// rules of the library's row, and everything else (power restore policy among them) is not supported.
#include <iterator>

#include "ipmistack/app.h"
#include "ipmistack/command.h"
#include "platform/host_oem_command_processor.h"
#include "platform/log_service.h"

namespace {

constexpr uint32_t kOemLogCategory = 0x4000;

// Rules the host adds to an OEM row that admits more than the command should: Write FRU Data changes the
// inventory, so it needs an operator and at least the header of its request, whatever the OEM row says.
struct HostRule {
  uint16_t key;
  uint8_t minPrivilege;
  uint8_t lengthRule;
};
constexpr HostRule kHostRules[] = {
    {CommandKey(0x0A, 0x12), kPrivOperator, MinLength(4)},
};

// Standard commands the library answers with no row of its master table; the board forwards them under
// the OEM row's own rules.
struct ForwardedCommand {
  uint16_t key;
  uint8_t (*handler)(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
};
constexpr ForwardedCommand kForwarded[] = {
    {CommandKey(0x06, 0x07), CmdGetACPIPowerState},
};

constexpr uint8_t NetFnOf(const IPMIMsg& msg) { return msg.NetFnLUN >> 2; }

// Commands the board answers itself. The reference board has no identify light, so Chassis Identify is
// accepted and has nothing to drive.
constexpr uint16_t kBoardAnswered[] = {
    CommandKey(0x00, 0x04),
};

bool BoardAnswers(uint16_t key) {
  for (const uint16_t answered : kBoardAnswered) {
    if (answered == key) return true;
  }
  return false;
}

// The completion code of the first rule the request breaks, kCcOk when it breaks none.
uint8_t Admit(uint8_t privilege, uint8_t lengthRule, const IPMIMsg& request) {
  if (request.Priv < privilege) return kCcInsufficientPrivilege;
  if (!LengthRuleAdmits(lengthRule, request.CmdDataLen)) return kCcReqDataLenInvalid;
  return kCcOk;
}

}  // namespace

uint8_t qorvane_ipmi_command_proc(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request == nullptr) return kCcUnspecified;
  const uint16_t key = CommandKey(NetFnOf(*request), request->CmdId);
  for (const HostRule& rule : kHostRules) {
    if (rule.key != key) continue;
    const uint8_t refusal = Admit(rule.minPrivilege, rule.lengthRule, *request);
    if (refusal != kCcOk) return refusal;
  }

  if (BoardAnswers(key)) return kCcOk;
  for (const ForwardedCommand& forwarded : kForwarded) {
    if (forwarded.key == key) return forwarded.handler(request, respLen, respData);
  }

  // The library's own table is searched alone here, so the OEM table that led to this processor is not
  // entered again.
  RequestHandleEntry row{};
  if (GetCommandDefaultHandleFunction(NetFnOf(*request), request->CmdId, &row) == kCommandRowNotFound ||
      row.handler.request == nullptr) {
    return kCcInvalidCommand;
  }
  const uint8_t refusal = Admit(row.minPrivilege, row.lengthRule, *request);
  if (refusal != kCcOk) return refusal;
  return row.handler.request(request, respLen, respData);
}

// The board sends no OEM requests of its own, so nobody waits for these: they are logged and dropped.
void gen_ipmi_response_hdlr(IPMIMsg* response) {
  if (response == nullptr) return;
  rz_log(kOemLogCategory, "OEM response NetFn 0x%02X command 0x%02X dropped\n", NetFnOf(*response), response->CmdId);
}

void gen_ipmi_response_timeout_hdlr(IPMIMsg* request, uint8_t destinationHandle) {
  if (request == nullptr) return;
  rz_log(kOemLogCategory, "OEM request NetFn 0x%02X command 0x%02X to handle 0x%02X timed out\n", NetFnOf(*request),
         request->CmdId, destinationHandle);
}
