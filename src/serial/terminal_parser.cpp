// The terminal-mode byte parser: echo, line editing, line continuation and the two mux escapes, one byte per
// call on the UART driver's receive timer. The line never grows beyond kTermLineMax bytes in any state: the
// column limit alone does not bound it, because a newline after "\" or ESC starts a new terminal line while
// the message goes on.
#include <cstring>
#include <iterator>

#include "serial/terminal.h"

namespace {

constexpr uint8_t kStateMask = 0x0F;
constexpr uint8_t kPreviousShift = 4;
constexpr uint8_t kOpen = '[';
constexpr uint8_t kClose = ']';
constexpr uint8_t kContinue = '\\';
constexpr uint8_t kEscToBmcChar = '(';
constexpr uint8_t kEscToSystemChar = 'Q';
constexpr uint8_t kLastEchoColumn = kTermColumns - 1;

// Echo and delete sequences, count first.
constexpr uint8_t kDeleteDel[] = {1, kTermDel, 0, 0};
constexpr uint8_t kDeleteBsSpBs[] = {3, kTermBs, ' ', kTermBs};
constexpr uint8_t kOutputNewlines[][3] = {
    {0, 0, 0},              // none
    {2, kTermCr, kTermLf},  // CR LF
    {1, kTermNul, 0},       // NUL
    {1, kTermCr, 0},        // CR
    {2, kTermLf, kTermCr},  // LF CR
    {1, kTermLf, 0},        // LF
};
constexpr uint32_t kDelCodeDel = 0;
constexpr uint32_t kDelCodeBsSpBs = 1;
constexpr uint32_t kInputNewlineCr = 1;
constexpr uint32_t kInputNewlineNul = 2;
constexpr uint32_t kOutputNewlineCrLf = 1;
constexpr uint8_t kEmsDetectMax = 3;
constexpr uint8_t kStartFlags = kTermFlagLineEdit | kTermFlagEcho | kTermFlagEmsMask;

uint8_t Current(const TermCmdHandlerState& s) { return s.state & kStateMask; }
uint8_t Previous(const TermCmdHandlerState& s) { return s.state >> kPreviousShift; }
bool LineEditing(const TermCmdHandlerState& s) { return (s.flags & kTermFlagLineEdit) != 0; }
bool IsDelete(uint8_t b) { return b == kTermBs || b == kTermDel; }
bool IsNulOrCr(uint8_t b) { return b == kTermNul || b == kTermCr; }

void Go(TermCmdHandlerState& s, uint8_t next) { s.state = static_cast<uint8_t>((s.state & ~kStateMask) | next); }
// Entering "\" or ESC remembers where to return on a newline.
void Hold(TermCmdHandlerState& s, uint8_t next) {
  s.state = static_cast<uint8_t>((Current(s) << kPreviousShift) | next);
}
void Reset(TermCmdHandlerState& s) {
  s.state = kTermIdle;
  s.length = 0;
}
// A byte that would pass the line's limit ends the line instead.
void Store(TermCmdHandlerState& s, uint8_t b, uint8_t next) {
  if (s.length >= kTermLineMax) {
    Reset(s);
    return;
  }
  s.line[s.length++] = b;
  Go(s, next);
}
void Restart(TermCmdHandlerState& s) {
  s.line[0] = kOpen;
  s.length = 1;
  Go(s, kTermOpen);
}
uint8_t Delete(TermCmdHandlerState& s) {
  if (s.length == 0) return 0;
  return s.line[--s.length];
}
void Escape(TermCmdHandlerState& s, uint8_t second, uint8_t next) {
  s.line[0] = kTermEsc;
  s.line[1] = second;
  s.length = 2;
  Go(s, next);
}

void Echo(const TermCmdHandlerState& s, uint8_t b) {
  if ((s.flags & (kTermFlagLineEdit | kTermFlagEcho)) == 0 || s.echo == nullptr) return;
  if (IsDelete(b)) {
    s.echo(s.port, s.deleteSequence[0], &s.deleteSequence[1]);
  } else if (b == s.inputNewline) {
    if (s.outputNewline[0] != 0) s.echo(s.port, s.outputNewline[0], &s.outputNewline[1]);
  } else if (b != kTermEsc && s.column <= kLastEchoColumn) {
    s.echo(s.port, 1, &b);
  }
}

void OnIdle(TermCmdHandlerState& s, uint8_t b) {
  if (b == kOpen) Restart(s);
  if (b == kTermEsc) Hold(s, kTermEscape);
}

void OnOpen(TermCmdHandlerState& s, uint8_t b) {
  if (b == kOpen) return;
  if (b == kContinue) return Hold(s, kTermBackslash);
  if (b == kTermEsc) return Hold(s, kTermEscape);
  if (b == kClose || IsNulOrCr(b) || IsDelete(b)) return Reset(s);
  Store(s, b, kTermInMessage);
}

void OnMessage(TermCmdHandlerState& s, uint8_t b) {
  if (b == kOpen) return Restart(s);
  if (b == kClose) return Store(s, b, kTermClosed);
  if (b == kContinue) return Hold(s, kTermBackslash);
  if (b == kTermEsc) return Hold(s, kTermEscape);
  if (IsNulOrCr(b)) return Reset(s);
  if (IsDelete(b)) {
    if (!LineEditing(s)) return Reset(s);
    Delete(s);
    if (s.length <= 1) Go(s, kTermOpen);
    return;
  }
  Store(s, b, kTermInMessage);
  if (LineEditing(s) && s.length >= kTermLineMax && Current(s) == kTermInMessage) Go(s, kTermFull);
}

void OnClosed(TermCmdHandlerState& s, uint8_t b) {
  if (b == s.inputNewline) return Go(s, kTermComplete);
  if (IsNulOrCr(b)) return Reset(s);
  if (b == kTermEsc) return Hold(s, kTermEscape);
  if (b == kOpen) return Restart(s);
  if (!LineEditing(s)) return Reset(s);
  if (IsDelete(b)) {
    if (Delete(s) == kClose) Go(s, kTermInMessage);
    return;
  }
  // Characters after "]" stay in the line.
  Store(s, b, kTermClosed);
  if (s.length >= kTermLineMax && Current(s) == kTermClosed) Go(s, kTermFull);
}

void OnFull(TermCmdHandlerState& s, uint8_t b) {
  if (b == kTermEsc) return Hold(s, kTermEscape);
  if (!LineEditing(s)) return Reset(s);
  if (IsDelete(b)) {
    Delete(s);
    return Go(s, kTermInMessage);
  }
  if (b == kOpen) return Restart(s);
  Reset(s);
}

void OnBackslash(TermCmdHandlerState& s, uint8_t b) {
  if (b == s.inputNewline) return Go(s, Previous(s));
  Reset(s);
}

void OnEscape(TermCmdHandlerState& s, uint8_t b) {
  if (b == s.inputNewline) return Go(s, Previous(s));
  if (b == kEscToBmcChar) return Escape(s, b, kTermEscToBmc);
  if (b == kEscToSystemChar) return Escape(s, b, kTermEscToSystem);
  Reset(s);
}

// Complete lines and escapes wait for the driver; a byte that reaches them anyway is lost.
void OnWaiting(TermCmdHandlerState& s, uint8_t /*b*/) { Reset(s); }

using StateHandler = void (*)(TermCmdHandlerState& s, uint8_t b);
constexpr StateHandler kHandlers[] = {OnIdle, OnOpen,      OnMessage, OnClosed,  OnWaiting,
                                      OnFull, OnBackslash, OnEscape,  OnWaiting, OnWaiting};

void AdvanceColumn(TermCmdHandlerState& s, uint8_t b) {
  if (b == s.inputNewline) {
    s.column = 0;
  } else if (IsDelete(b)) {
    if (s.column > 0) --s.column;
  } else if (b != kTermEsc) {
    ++s.column;
  }
}

}  // namespace

uint32_t IsLegalChar(uint32_t byte) {
  if (byte == kTermNul || byte == kTermBs || byte == kTermCr || byte == kTermEsc || byte == kTermDel) return 1;
  return byte >= ' ' && byte <= '|' && byte != '=' ? 1 : 0;
}

uint32_t TermCmdHandlerInit(TermCmdHandlerState* state, uint8_t port, TermEchoFn echo, uint8_t* line) {
  state->port = port;
  state->echo = echo;
  state->line = line;
  Reset(*state);
  state->flags = kStartFlags;
  std::memcpy(state->deleteSequence, kDeleteBsSpBs, sizeof(state->deleteSequence));
  state->inputNewline = kTermCr;
  state->column = 0;
  return TermCmdHandlerSetOutputNewLineChar(state, kOutputNewlineCrLf);
}

void TermCmdHandlerReset(TermCmdHandlerState* state) { Reset(*state); }

uint8_t TermCmdHandlerParse(TermCmdHandlerState* state, uint8_t byte) {
  TermCmdHandlerState& s = *state;
  if (IsLegalChar(byte) == 0) {
    Reset(s);
    return kTermIdle;
  }
  Echo(s, byte);
  const bool lineControl = IsDelete(byte) || byte == kTermEsc || byte == s.inputNewline;
  if (s.column >= kTermColumns && !lineControl) return Current(s);
  const uint8_t current = Current(s);
  if (current < std::size(kHandlers)) {
    kHandlers[current](s, byte);
  } else {
    Reset(s);
  }
  AdvanceColumn(s, byte);
  return Current(s);
}

uint32_t TermCmdHandlerSetLineEdit(TermCmdHandlerState* state, uint32_t on) {
  if (on > 1) return 1;
  state->flags = static_cast<uint8_t>(on != 0 ? state->flags | kTermFlagLineEdit : state->flags & ~kTermFlagLineEdit);
  return 0;
}

uint32_t TermCmdHandlerSetEcho(TermCmdHandlerState* state, uint32_t on) {
  if (on > 1) return 1;
  state->flags = static_cast<uint8_t>(on != 0 ? state->flags | kTermFlagEcho : state->flags & ~kTermFlagEcho);
  return 0;
}

uint32_t TermCmdHandlerSetDelCtrlChar(TermCmdHandlerState* state, uint32_t code) {
  if (code != kDelCodeDel && code != kDelCodeBsSpBs) return 1;
  std::memcpy(state->deleteSequence, code == kDelCodeDel ? kDeleteDel : kDeleteBsSpBs, sizeof(state->deleteSequence));
  return 0;
}

uint32_t TermCmdHandlerSetInputNewLineChar(TermCmdHandlerState* state, uint32_t code) {
  if (code != kInputNewlineCr && code != kInputNewlineNul) return 1;
  state->inputNewline = code == kInputNewlineCr ? kTermCr : kTermNul;
  return 0;
}

uint32_t TermCmdHandlerSetOutputNewLineChar(TermCmdHandlerState* state, uint32_t code) {
  if (code >= std::size(kOutputNewlines)) return 1;
  std::memcpy(state->outputNewline, kOutputNewlines[code], sizeof(state->outputNewline));
  return 0;
}

uint32_t TermCmdHandlerSetEMSDetect(TermCmdHandlerState* state, uint32_t value) {
  if (value > kEmsDetectMax) return 1;
  state->flags = static_cast<uint8_t>((state->flags & ~kTermFlagEmsMask) | (value << kTermFlagEmsShift));
  return 0;
}
