// A device table of the test's own, put in force for the life of a fixture and replaced by the board's
// afterwards.
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

#include "platform/device_table.h"

class TestDeviceTable {
 public:
  struct Class {
    DeviceClass deviceClass;
    std::vector<DeviceTableEntry> rows;
  };

  explicit TestDeviceTable(std::initializer_list<Class> classes) {
    for (const Class& c : classes) {
      header_[static_cast<uint16_t>(c.deviceClass)] = static_cast<uint16_t>(c.rows.size());
      header_[static_cast<uint16_t>(c.deviceClass) + 1] = static_cast<uint16_t>(rows_.size());
      for (const DeviceTableEntry& row : c.rows) rows_.push_back(row);
    }
    savedHeader_ = G_sIOTableHeaderVer3Ptr;
    savedRows_ = G_sIOTablePtr;
    G_sIOTableHeaderVer3Ptr = header_.data();
    G_sIOTablePtr = rows_.data();
  }
  ~TestDeviceTable() {
    G_sIOTableHeaderVer3Ptr = savedHeader_;
    G_sIOTablePtr = savedRows_;
  }
  TestDeviceTable(const TestDeviceTable&) = delete;
  TestDeviceTable& operator=(const TestDeviceTable&) = delete;

 private:
  DeviceTableHeader header_{};
  std::vector<DeviceTableEntry> rows_;
  const uint16_t* savedHeader_;
  const DeviceTableEntry* savedRows_;
};
