// The Platform Event Trap sender: packs a PET into its wire form and hands it, as hexadecimal text, to the
// platform's SNMP v1 trap tool, started with an argument vector so that no argument is ever interpreted.
#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "pef/pet.h"

extern char** environ;

namespace {

constexpr const char* kPETEnterprise = ".1.3.6.1.4.1.3183.1.1";
constexpr const char* kPETVariable = ".1.3.6.1.4.1.3183.1.1.1";
constexpr const char* kGenericTrapEnterpriseSpecific = "6";
constexpr const char* kTrapPort = "162";

static_assert(sizeof(PETStruct::guid) + 2 + 4 + 2 + 7 + kPETEventDataBytes + 1 + 4 + 2 == kPETFixedBytes,
              "the fixed part of a PET is 46 bytes on the wire");

std::string AddressText(const uint8_t* address, bool ipv6) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr || inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, text, sizeof text) == nullptr) return {};
  if (!ipv6) return text;
  return std::string("udp6:[") + text + "]:" + kTrapPort;
}

// The trap goes out as soon as the tool runs; waiting for it only reaps the child.
bool RunTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

void ArrayCopy(const uint8_t* source, uint8_t* destination, uint32_t n) {
  if (n != 0) std::memcpy(destination, source, n);
}

size_t PETStructToArray(const PETStruct& pet, uint8_t* out, uint16_t oemLength) {
  const size_t oem = oemLength <= kPETMaxOEMBytes ? oemLength : kPETMaxOEMBytes;
  ByteWriter w(out, kPETFixedBytes + oem);
  w.Bytes(pet.guid).U16Be(pet.sequence).U32Be(pet.timestamp).U16Be(pet.utcOffset);
  w.U8(pet.trapSourceType).U8(pet.eventSourceType).U8(pet.severity).U8(pet.sensorDevice).U8(pet.sensorNumber);
  w.U8(pet.entity).U8(pet.entityInstance).Bytes(pet.eventData).U8(pet.languageCode);
  w.U32Be(pet.manufacturerId).U16Be(pet.systemId);
  if (pet.oemFields != nullptr) w.Bytes(std::span(pet.oemFields, oem));
  return w.Size();
}

std::string PETHexText(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    text += digits;
  }
  return text;
}

std::vector<std::string> PETTrapArguments(const char* community, const uint8_t* address, bool ipv6,
                                          uint32_t specificTrap, const std::string& hexText) {
  const std::string destination = AddressText(address, ipv6);
  if (destination.empty()) return {};
  return {kPETTrapTool,
          "-v",
          "1",
          "-c",
          community != nullptr ? community : "",
          destination,
          kPETEnterprise,
          "",
          kGenericTrapEnterpriseSpecific,
          std::to_string(specificTrap),
          "",
          kPETVariable,
          "x",
          hexText};
}

uint32_t SendPET(const char* community, const uint8_t* address, uint32_t specificTrap, const PETStruct& pet,
                 uint16_t oemLength, uint8_t ipv6) {
  uint8_t bytes[kPETMaxBytes] = {};
  const size_t length = PETStructToArray(pet, bytes, oemLength);
  const std::vector<std::string> arguments =
      PETTrapArguments(community, address, ipv6 != 0, specificTrap, PETHexText(std::span(bytes, length)));
  if (arguments.empty()) {
    std::printf("%s\n", ipv6 != 0 ? "Invalid IPv6 Address" : "Invalid IPv4 Address");
    return kSendPETFailed;
  }
  return RunTool(arguments) ? kSendPETOk : kSendPETFailed;
}
