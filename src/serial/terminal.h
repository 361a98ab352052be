// Terminal mode of the serial channel: the byte parser that collects a bracketed text line (echo, line editing,
// continuation, the two mux escapes), the "SYS" text commands with the privilege and argument rules that both
// the text decoder and the server of the terminal OEM request apply, and the text answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "ipmistack/records.h"
#include "ipmistack/terminal.h"

// ---------------------------------------------------------------------------------------------------------
// Byte parser, one per UART port, called once per received byte on the driver's receive timer.

// Writes echo bytes to the port's transmit side.
using TermEchoFn = void (*)(uint8_t port, uint8_t count, const uint8_t* bytes);

// The line buffer the parser stores into holds at least this many bytes; no line grows beyond it.
inline constexpr uint8_t kTermLineMax = 122;
inline constexpr uint8_t kTermColumns = 80;

// States (low nibble of TermCmdHandlerState::state; the high nibble is the state before "\" or ESC).
inline constexpr uint8_t kTermIdle = 0;
inline constexpr uint8_t kTermOpen = 1;  // "[" seen, the line holds "["
inline constexpr uint8_t kTermInMessage = 2;
inline constexpr uint8_t kTermClosed = 3;     // "]" seen
inline constexpr uint8_t kTermComplete = 4;   // line complete: the driver reports it
inline constexpr uint8_t kTermFull = 5;       // line editing only: the line is at its limit
inline constexpr uint8_t kTermBackslash = 6;  // possible line continuation
inline constexpr uint8_t kTermEscape = 7;
inline constexpr uint8_t kTermEscToBmc = 8;     // ESC "(": the line holds 1Bh 28h
inline constexpr uint8_t kTermEscToSystem = 9;  // ESC "Q": the line holds 1Bh 51h

// Flag bits.
inline constexpr uint8_t kTermFlagLineEdit = 0x01;
inline constexpr uint8_t kTermFlagEcho = 0x02;
inline constexpr uint8_t kTermFlagEmsShift = 4;  // two EMS detection bits
inline constexpr uint8_t kTermFlagEmsMask = 0x30;

// Characters with a meaning of their own.
inline constexpr uint8_t kTermNul = 0x00;
inline constexpr uint8_t kTermBs = 0x08;
inline constexpr uint8_t kTermCr = 0x0D;
inline constexpr uint8_t kTermLf = 0x0A;
inline constexpr uint8_t kTermEsc = 0x1B;
inline constexpr uint8_t kTermDel = 0x7F;

struct TermCmdHandlerState {
  uint8_t port;
  TermEchoFn echo;
  uint8_t state;  // bits 3:0 current, bits 7:4 previous
  uint8_t length;
  uint8_t* line;
  uint8_t deleteSequence[4];  // count, then up to 3 bytes
  uint8_t outputNewline[3];   // count, then up to 2 bytes
  uint8_t inputNewline;
  uint8_t flags;
  uint8_t column;
};

uint32_t TermCmdHandlerInit(TermCmdHandlerState* state, uint8_t port, TermEchoFn echo, uint8_t* line);
void TermCmdHandlerReset(TermCmdHandlerState* state);
// The new state (low nibble), 0 for an illegal byte.
uint8_t TermCmdHandlerParse(TermCmdHandlerState* state, uint8_t byte);
// Each setter: 0, or 1 when the value is refused (the setting stays).
uint32_t TermCmdHandlerSetLineEdit(TermCmdHandlerState* state, uint32_t on);
uint32_t TermCmdHandlerSetEcho(TermCmdHandlerState* state, uint32_t on);
uint32_t TermCmdHandlerSetDelCtrlChar(TermCmdHandlerState* state, uint32_t code);        // 0 DEL, 1 BS SP BS
uint32_t TermCmdHandlerSetInputNewLineChar(TermCmdHandlerState* state, uint32_t code);   // 1 CR, 2 NUL
uint32_t TermCmdHandlerSetOutputNewLineChar(TermCmdHandlerState* state, uint32_t code);  // 0-5
uint32_t TermCmdHandlerSetEMSDetect(TermCmdHandlerState* state, uint32_t value);
uint32_t IsLegalChar(uint32_t byte);

// ---------------------------------------------------------------------------------------------------------
// The terminal OEM request (NetFn 2Eh, command A0h): enterprise number, sub-code, arguments.

inline constexpr uint8_t kTermSysNetFn = 0x2E;
inline constexpr uint8_t kTermSysCommand = 0xA0;
inline constexpr uint8_t kTermSysIanaBytes = 3;

inline constexpr uint8_t kTermSysSetBoot = 0x01;
inline constexpr uint8_t kTermSysSetBootOption = 0x02;
inline constexpr uint8_t kTermSysSetTcfg = 0x03;
inline constexpr uint8_t kTermSysGetBootOption = 0x11;
inline constexpr uint8_t kTermSysGetTcfg = 0x12;
inline constexpr uint8_t kTermSysReset = 0x21;
inline constexpr uint8_t kTermSysPower = 0x31;
inline constexpr uint8_t kTermSysHealth = 0x41;
inline constexpr uint8_t kTermSysIdentify = 0x51;
inline constexpr uint8_t kTermSysOemFirst = 0x80;      // the server routes these to the host's hook
inline constexpr uint8_t kTermSysOemTextFirst = 0x81;  // answers from here on are printed by the OEM hook

inline constexpr uint8_t kTermSysMaxArguments = 10;

// What a sub-code needs: the lowest session privilege and the argument count.
struct TermSysRule {
  uint8_t subCode;
  uint8_t privilege;
  uint8_t minArguments;
  uint8_t maxArguments;
};

// The rule of a built-in sub-code, null for any other.
const TermSysRule* TermSysFindRule(uint8_t subCode);
// The checks of a built-in sub-code on its arguments and the requester's privilege: kCcOk,
// kCcInsufficientPrivilege (D4h) or kCcReqDataLenInvalid (C7h); kCcInvalidDataField for a sub-code without
// rule. Privilege comes first, then the argument-dependent privilege, then the count.
uint8_t TermSysCheckRequest(uint8_t subCode, const uint8_t* arguments, uint8_t count, uint8_t privilege);

// ---------------------------------------------------------------------------------------------------------
// Terminal messages: the mode operations of the serial channel and the SYS text.

struct SerOutputEntry;

// The channel last served and its output newline selector (high nibble).
struct SerTOutputContext {
  uint8_t channelId;
  uint8_t newline;
};

inline constexpr uint8_t kSerTTextMax = 248;  // text bytes of an output entry

// The line's own refusals. An answer to a SYS request with any other completion code prints that code in the
// same shape.
inline constexpr std::string_view kSerTErrInvalidCommand = "[ERR C1]";  // not recognized, session active
inline constexpr std::string_view kSerTErrLength = "[ERR C7]";          // argument count, name or password
inline constexpr std::string_view kSerTErrInvalidData = "[ERR CC]";     // PWD syntax, failed login or close
inline constexpr std::string_view kSerTErrPrivilege = "[ERR D4]";       // session privilege too low
inline constexpr std::string_view kSerTErrNoSession = "[ERR D5]";       // no active session
inline constexpr std::string_view kSerTErrUnspecified = "[ERR FF]";     // an answer with another enterprise number

// The building steps below (the SYS request, the enterprise number added) answer kSerTBuilt, or kSerTNotBuilt;
// the OEM request answers what its decode hook does, anything but kSerTNotBuilt to send. A step that refused
// a line has answered it on the line where it should.
inline constexpr uint32_t kSerTBuilt = 1;
inline constexpr uint32_t kSerTNotBuilt = 0;

// Mode operations.
uint32_t SerTChannelActivate(uint8_t channelId);
uint32_t SerTChannelReceiveMsg(uint8_t channelId);
uint32_t SerTChannelEncode(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg, SerOutputEntry* entry);

// A SYS command parsed from its text: either an error code to print, or the sub-code and its arguments.
struct TermSysCommand {
  uint8_t subCode;
  uint8_t count;
  uint8_t arguments[kTermSysMaxArguments];
};
// Parses the text after "SYS" was matched (the whole text between the brackets, n bytes) for a session
// with the given privilege: kCcOk with the command built, or the code of the error answer (D4h, C7h, C1h).
uint8_t SerTParseSYSCmd(const char* text, uint8_t n, uint8_t privilege, TermSysCommand* command);
uint32_t SerTDecodeSYSCmd(SerTOutputContext* context, const char* text, uint8_t n, IPMIMsg* request);
// Text of the answer to a built-in sub-code; the response's data holds the completion code, then the sub-code
// and its payload (the enterprise number already removed). 0 for no text.
uint8_t SerTEncodeSYSCmd(const SerTOutputContext* context, const IPMIMsg* response, char* text);
// Text of any response or request on the terminal line, newline included (an answer without text stays
// empty); false when it would not fit in kSerTTextMax bytes.
bool SerTEncodeMessage(const SerTOutputContext* context, const IPMIMsg* msg, char* text, uint8_t* length);
// The login command: rest is the text after "PWD"; answers "[OK]" or "[ERR ..]", or nothing without argument.
void SerTPwdCommand(uint8_t channelId, const char* rest, uint8_t length);
uint32_t SerTMsgAddVEKIANA(const IPMIMsg* request, IPMIMsg* out);
uint32_t SerTOutputConstData(uint8_t channelId, uint8_t length, const char* text, uint32_t addNewline);
uint8_t SerTAppendOutputNewLine(uint8_t selector, char* out);
void SerTReplyCmdError(uint8_t channelId);

// Text utilities.
struct SerTToken {
  char* buffer;
  uint8_t maximum;  // in: characters the buffer takes beyond the first; out: characters stored
};
uint8_t SerTScanner(const char* text, uint8_t length, uint8_t count, SerTToken* tokens);
uint8_t SerTHexToBin(bool strict, const char* text, uint8_t length, uint8_t* out, uint8_t maximum);
uint8_t SingleHexToBin(char digit);
void SerTStringToCapital(char* text, uint8_t length);
uint32_t SerTIsAllSpace(const char* text, uint8_t length);
// Appends the text of health status 0-5 (short or long); the characters written, 0 for another status.
uint8_t SerTHealthStatusText(uint8_t status, bool verbose, char* out);

// The registered OEM extension (the host registers it through ipmistack/terminal.h).
extern uint32_t G_bRegistOEMSYSInfo;
extern uint8_t G_auSYSOEMID[kTermSysOemWordBytes];
extern TermSysShortcutHook G_pTermSYSOEMShortCutHandlerHookFun;
extern TermSysDecodeHook G_pTermSYSOEMRouteDecodeHookFun;
extern TermSysEncodeHook G_pTermSYSOEMRouteEncodeHookFun;
extern TermSysRouteHook G_pTermSYSOEMRouteHandlerHookFun;
uint32_t SerTDecodeOEMCmd(SerTOutputContext* context, const char* text, uint8_t n, IPMIMsg* request);
uint8_t SerTEncodeOEMCmd(const SerTOutputContext* context, const IPMIMsg* response, char* text);
