// Runs snmptrapd for a test and reads its log back into traps.
#include "trap_receiver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/wait_until.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsHexByte(const std::string& token) {
  return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
         std::isxdigit(static_cast<unsigned char>(token[1]));
}

}  // namespace

TrapReceiver::TrapReceiver() : log_("/tmp/traps-" + std::to_string(getpid()) + ".log") {
  std::system("ip link set lo up >/dev/null 2>&1");
  unlink(log_.c_str());
  std::vector<std::string> args = {"snmptrapd",
                                   "-f",
                                   "-C",
                                   "-n",
                                   "-m",
                                   "",
                                   "-Lf",
                                   log_,
                                   "--disableAuthorization=yes",
                                   "udp:127.0.0.1:162,udp6:[::1]:162"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "snmptrapd", nullptr, nullptr, argv.data(), environ) != 0) return;
  started_ = WaitUntil([this] { return ReadAll(log_).find("NET-SNMP version") != std::string::npos; });
}

TrapReceiver::~TrapReceiver() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::vector<ReceivedTrap> TrapReceiver::Traps() const {
  std::vector<ReceivedTrap> traps;
  std::istringstream lines(ReadAll(log_));
  std::string line;
  bool inHex = false;
  while (std::getline(lines, line)) {
    const size_t community = line.find("TRAP, SNMP v1, community ");
    if (community != std::string::npos) {
      ReceivedTrap trap;
      trap.community = line.substr(community + 25);
      trap.source = line.find("UDP/IPv6") != std::string::npos ? "UDP/IPv6" : "UDP";
      traps.push_back(trap);
      inHex = false;
      continue;
    }
    if (traps.empty()) continue;
    const size_t specific = line.find("Enterprise Specific Trap (");
    if (specific != std::string::npos) traps.back().specificTrap = std::stoul(line.substr(specific + 26));
    // Long strings run on over lines of bare hexadecimal pairs.
    const size_t hex = line.find("Hex-STRING:");
    if (hex != std::string::npos) {
      inHex = true;
      line = line.substr(hex + 11);
    } else if (!inHex) {
      continue;
    }
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      if (!IsHexByte(token)) {
        inHex = false;
        break;
      }
      traps.back().bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
  }
  return traps;
}

std::vector<ReceivedTrap> TrapReceiver::WaitFor(size_t count) const {
  WaitUntil([&] { return Traps().size() >= count; });
  return Traps();
}
