// The terminal-mode login and logout, "[SYS PWD -N password]", "[SYS PWD -U name password]" and
// "[SYS PWD -X]". The password goes to the login alone: it is never logged or echoed in an answer.
#include <openssl/crypto.h>

#include <string_view>

#include "serial/single_session.h"
#include "serial/terminal.h"

namespace {

constexpr uint8_t kNameMax = 16;
constexpr uint8_t kPasswordMax = 20;

void Answer(uint8_t channelId, std::string_view text) {
  SerTOutputConstData(channelId, static_cast<uint8_t>(text.size()), text.data(), 1);
}

// A login only counts when it left a session open: a wrong password that ends the session is a failure.
bool Login(uint8_t channelId, const char* name, const char* password) {
  const uint32_t result = SingleSessCtrlShortcut(channelId, reinterpret_cast<const uint8_t*>(name),
                                                 reinterpret_cast<const uint8_t*>(password));
  return result == kSingleSessYes && SingleSessIsSessionActivated(channelId) == kSingleSessYes;
}

// The answer's text: "[OK]", kSerTErrLength for a name or password too long, kSerTErrInvalidData otherwise.
std::string_view LoginOrLogout(uint8_t channelId, char option, const char* text, uint8_t length) {
  char name[kNameMax + 1] = {};
  char password[kPasswordMax + 1] = {};
  bool done = false;
  bool tooLong = false;
  if (option == 'N') {
    SerTToken token{password, kPasswordMax};
    SerTScanner(text, length, 1, &token);
    tooLong = token.maximum > kPasswordMax;
    done = !tooLong && Login(channelId, name, password);
  } else if (option == 'U') {
    SerTToken tokens[] = {{name, kNameMax}, {password, kPasswordMax}};
    SerTScanner(text, length, 2, tokens);
    tooLong = tokens[0].maximum > kNameMax || tokens[1].maximum > kPasswordMax;
    done = !tooLong && Login(channelId, name, password);
  } else if (option == 'X') {
    done = SingleSessCtrlCloseSession(channelId) == kSingleSessYes;
  }
  OPENSSL_cleanse(password, sizeof(password));
  if (tooLong) return kSerTErrLength;
  return done ? "[OK]" : kSerTErrInvalidData;
}

}  // namespace

void SerTPwdCommand(uint8_t channelId, const char* rest, uint8_t length) {
  if (length <= 1) return;
  uint8_t pos = 0;
  while (pos < length && rest[pos] == ' ') ++pos;
  if (pos + 1 >= length || rest[pos] != '-') return Answer(channelId, kSerTErrInvalidData);
  char option = rest[pos + 1];
  SerTStringToCapital(&option, 1);
  pos = static_cast<uint8_t>(pos + 2);
  Answer(channelId, LoginOrLogout(channelId, option, rest + pos, static_cast<uint8_t>(length - pos)));
}
