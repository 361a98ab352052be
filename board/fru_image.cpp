// The board's FRU inventory (FRU device 0): the image in IPMI v2.0 FRU information layout, built from the
// fields below, and its installation into the FRU device when the device holds no valid image. An image
// already in place (written with Write FRU Data, say) is kept across restarts.
#include "fru_image.h"

#include <numeric>
#include <string_view>

#include "ipmistack/hal.h"

namespace {

constexpr uint8_t kFormatVersion = 0x01;
constexpr uint8_t kAreaUnit = 8;
constexpr uint8_t kTypeLengthAscii = 0xC0;
constexpr uint8_t kEndOfFields = 0xC1;
constexpr uint8_t kLanguageEnglish = 0x00;
constexpr uint8_t kChassisTypeRackMount = 0x17;
constexpr NVRAMDeviceID kFRUDevice0 = 0x0002;
constexpr uint16_t kCommonHeaderBytes = 8;

// Minutes since 1996-01-01 00:00: 2026-01-01 00:00.
constexpr uint32_t kManufactureMinutes = 15778080;

struct ChassisInfo {
  std::string_view partNumber = "RB-CH-0001";
  std::string_view serialNumber = "CH0000000001";
};
struct BoardInfo {
  std::string_view manufacturer = "IPMI stack";
  std::string_view productName = "Reference Board";
  std::string_view serialNumber = "BD0000000001";
  std::string_view partNumber = "RB-MB-0001";
  std::string_view fruFileId = "fru-v1";
};
struct ProductInfo {
  std::string_view manufacturer = "IPMI stack";
  std::string_view productName = "Reference BMC";
  std::string_view partModelNumber = "RB-0001";
  std::string_view version = "0.1";
  std::string_view serialNumber = "PR0000000001";
  std::string_view assetTag = "";
  std::string_view fruFileId = "fru-v1";
};

uint8_t ZeroChecksum(const std::vector<uint8_t>& bytes) {
  const auto sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  return static_cast<uint8_t>(-static_cast<int>(sum & 0xFF));
}

void Field(std::vector<uint8_t>& area, std::string_view text) {
  area.push_back(static_cast<uint8_t>(kTypeLengthAscii | text.size()));
  area.insert(area.end(), text.begin(), text.end());
}

// Opens an area: format version, then the length byte, filled in by CloseArea.
std::vector<uint8_t> OpenArea() { return {kFormatVersion, 0}; }

// Ends the fields, pads to a multiple of 8 with the checksum as the last byte, and sets the length.
std::vector<uint8_t> CloseArea(std::vector<uint8_t> area) {
  area.push_back(kEndOfFields);
  while ((area.size() + 1) % kAreaUnit != 0) area.push_back(0x00);
  area[1] = static_cast<uint8_t>((area.size() + 1) / kAreaUnit);
  area.push_back(ZeroChecksum(area));
  return area;
}

std::vector<uint8_t> ChassisArea(const ChassisInfo& info) {
  std::vector<uint8_t> area = OpenArea();
  area.push_back(kChassisTypeRackMount);
  Field(area, info.partNumber);
  Field(area, info.serialNumber);
  return CloseArea(area);
}

std::vector<uint8_t> BoardArea(const BoardInfo& info) {
  std::vector<uint8_t> area = OpenArea();
  area.push_back(kLanguageEnglish);
  for (uint32_t i = 0; i < 3; ++i) area.push_back(static_cast<uint8_t>(kManufactureMinutes >> (8 * i)));
  Field(area, info.manufacturer);
  Field(area, info.productName);
  Field(area, info.serialNumber);
  Field(area, info.partNumber);
  Field(area, info.fruFileId);
  return CloseArea(area);
}

std::vector<uint8_t> ProductArea(const ProductInfo& info) {
  std::vector<uint8_t> area = OpenArea();
  area.push_back(kLanguageEnglish);
  Field(area, info.manufacturer);
  Field(area, info.productName);
  Field(area, info.partModelNumber);
  Field(area, info.version);
  Field(area, info.serialNumber);
  Field(area, info.assetTag);
  Field(area, info.fruFileId);
  return CloseArea(area);
}

bool HeaderValid(const uint8_t (&header)[kCommonHeaderBytes]) {
  const std::vector<uint8_t> bytes(header, header + kCommonHeaderBytes);
  return header[0] == kFormatVersion && ZeroChecksum(bytes) == 0;
}

}  // namespace

std::vector<uint8_t> BoardFRUImage() {
  const std::vector<uint8_t> chassis = ChassisArea({});
  const std::vector<uint8_t> board = BoardArea({});
  const std::vector<uint8_t> product = ProductArea({});
  const auto chassisOffset = static_cast<uint8_t>(kCommonHeaderBytes / kAreaUnit);
  const auto boardOffset = static_cast<uint8_t>(chassisOffset + chassis.size() / kAreaUnit);
  const auto productOffset = static_cast<uint8_t>(boardOffset + board.size() / kAreaUnit);
  std::vector<uint8_t> image = {kFormatVersion, 0, chassisOffset, boardOffset, productOffset, 0, 0};
  image.push_back(ZeroChecksum(image));
  image.insert(image.end(), chassis.begin(), chassis.end());
  image.insert(image.end(), board.begin(), board.end());
  image.insert(image.end(), product.begin(), product.end());
  return image;
}

uint8_t BoardFRUImageInstall() {
  uint8_t header[kCommonHeaderBytes] = {};
  if (RawNVRAMRead(kFRUDevice0, kCommonHeaderBytes, 0, header) != kNVRAMOk) return 1;
  if (HeaderValid(header)) return 0;
  const std::vector<uint8_t> image = BoardFRUImage();
  return RawNVRAMWrite(kFRUDevice0, static_cast<uint16_t>(image.size()), 0, image.data()) == kNVRAMOk ? 0 : 1;
}
