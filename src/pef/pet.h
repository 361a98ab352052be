// The Platform Event Trap sender: the PET variable binding in its wire form and the SNMP v1 trap that carries
// it, sent through the platform's trap tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t kPETGuidBytes = 16;
inline constexpr size_t kPETEventDataBytes = 8;
// The fixed part of the binding on the wire, most significant byte first.
inline constexpr size_t kPETFixedBytes = 46;
// An alert string record (3 + 48), the hook's data (90) and the end mark.
inline constexpr size_t kPETMaxOEMBytes = 142;
inline constexpr size_t kPETMaxBytes = kPETFixedBytes + kPETMaxOEMBytes;

inline constexpr uint8_t kPETSourceTypeBMC = 0x20;
inline constexpr uint8_t kPETEventSourcePEF = 0x20;
inline constexpr uint8_t kPETEventSourceAlertImmediate = 0x21;
inline constexpr uint16_t kPETUTCOffsetUnspecified = 0xFFFF;
inline constexpr uint8_t kPETLanguageEnglish = 0x19;
inline constexpr uint8_t kPETDefaultEntity = 0x18;
inline constexpr uint8_t kPETDefaultEntityInstance = 0x00;

// Native fields; PETStructToArray gives the wire form. oemFields points to the caller's custom field bytes.
struct PETStruct {
  uint8_t guid[kPETGuidBytes];
  uint16_t sequence;
  uint32_t timestamp;  // seconds since 1998-01-01 00:00:00
  uint16_t utcOffset;
  uint8_t trapSourceType;
  uint8_t eventSourceType;
  uint8_t severity;
  uint8_t sensorDevice;
  uint8_t sensorNumber;
  uint8_t entity;
  uint8_t entityInstance;
  uint8_t eventData[kPETEventDataBytes];
  uint8_t languageCode;
  uint32_t manufacturerId;
  uint16_t systemId;
  const uint8_t* oemFields;
};

// Writes the wire form into out (at least kPETFixedBytes + oemLength bytes, oemLength at most
// kPETMaxOEMBytes); the number of bytes written.
size_t PETStructToArray(const PETStruct& pet, uint8_t* out, uint16_t oemLength);
void ArrayCopy(const uint8_t* source, uint8_t* destination, uint32_t n);

// Every byte as two lowercase hexadecimal digits and a space.
std::string PETHexText(std::span<const uint8_t> bytes);
// The trap tool's argument vector, the tool's path first; empty when the address does not convert.
std::vector<std::string> PETTrapArguments(const char* community, const uint8_t* address, bool ipv6,
                                          uint32_t specificTrap, const std::string& hexText);
inline constexpr const char* kPETTrapTool = "/usr/bin/snmptrap";

// Sends one trap to address (4 bytes IPv4 or 16 bytes IPv6, network order) and reaps the tool. kSendPETOk when
// the tool was started; kSendPETFailed when the address does not convert or the tool cannot be started, so that
// a caller can fall through to its next destination.
inline constexpr uint32_t kSendPETOk = 0;
inline constexpr uint32_t kSendPETFailed = 1;
uint32_t SendPET(const char* community, const uint8_t* address, uint32_t specificTrap, const PETStruct& pet,
                 uint16_t oemLength, uint8_t ipv6);
