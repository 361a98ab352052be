// The cipher-suite manager: the active table of standard suites (chosen by DCMI mode, platform identity and the
// configured security level), an optional OEM table, per-channel privilege tables, and suite matching.
#include "session/cipher_suites.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/platform_family.h"
#include "core/yvo_glue.h"
#include "dispatch/command_tables.h"
#include "ipmistack/os.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "rmcp/rmcp.h"

namespace {

constexpr const char* kSecurityLevelKey = "ipmi_security_level";
constexpr uint8_t kCipherChannels = 16;
constexpr uint8_t kAuthAlgorithms = 4;
constexpr uint8_t kIntegrityAlgorithms = 5;
constexpr uint8_t kConfAlgorithms = 4;
constexpr uint8_t kIntegrityTag = 0x40;
constexpr uint8_t kConfTag = 0x80;
constexpr uint8_t kStandardRecordTag = 0xC0;
constexpr uint8_t kOemRecordTag = 0xC1;
constexpr uint8_t kStandardRecordBytes = 5;
constexpr uint8_t kOemRecordBytes = 8;
constexpr uint8_t kListBySuite = 0x80;
constexpr uint8_t kListBlockCount = 16;
constexpr uint8_t kPrivilegeAdministrator = 4;
constexpr LxWaitOption kPrivReadTicks = 1;

// The algorithms of IPMI v2.0 standard cipher suites 0-19, row i = suite i.
constexpr CipherSuiteEntry kStandardAlgorithms[kCipherSuiteStandardRows] = {
    {0, 0, 0, 0},  {1, 1, 0, 0},  {2, 1, 1, 0},  {3, 1, 1, 1},  {4, 1, 1, 2},  {5, 1, 1, 3},  {6, 2, 0, 0},
    {7, 2, 2, 0},  {8, 2, 2, 1},  {9, 2, 2, 2},  {10, 2, 2, 3}, {11, 2, 3, 0}, {12, 2, 3, 1}, {13, 2, 3, 2},
    {14, 2, 3, 3}, {15, 3, 0, 0}, {16, 3, 4, 0}, {17, 3, 4, 1}, {18, 3, 4, 2}, {19, 3, 4, 3}};

using SuiteTable = std::array<CipherSuiteEntry, kCipherSuiteStandardRows>;

// A table offering the suites whose numbers satisfy the predicate; the others carry ID FFh.
template <typename Offered>
constexpr SuiteTable MakeTable(Offered offered) {
  SuiteTable table{};
  for (uint8_t i = 0; i < kCipherSuiteStandardRows; ++i) {
    table[i] = kStandardAlgorithms[i];
    if (!offered(i)) table[i].id = kCipherSuiteUnused;
  }
  return table;
}

constexpr SuiteTable kDefaultTable = MakeTable([](uint8_t s) { return s >= 1; });
constexpr SuiteTable kLevel1Table = MakeTable([](uint8_t s) { return s == 3 || s == 17; });
constexpr SuiteTable kLevel2Table = MakeTable([](uint8_t s) { return s == 17; });
constexpr SuiteTable kLevel3Table = MakeTable([](uint8_t s) { return s == 17; });
constexpr SuiteTable kPlatformTable = MakeTable([](uint8_t s) { return s >= 1 && s <= 14; });

struct CipherSuiteManager {
  const CipherSuiteEntry* active = kDefaultTable.data();
  const CipherSuiteEntry* oem = nullptr;
  uint8_t* channelPriv[kCipherChannels] = {};
  uint8_t supported[kCipherSuiteStandardRows] = {};  // row numbers of offered standard suites, FFh after
  uint8_t standardCount = 0;
  uint8_t oemCount = 0;
  uint8_t total = 0;
  uint8_t authList[kAuthAlgorithms] = {0, 1, 2, 3};
  uint8_t integrityList[kIntegrityAlgorithms] = {0, 1, 2, 3, 4};
  uint8_t confList[kConfAlgorithms] = {0, 1, 2, 3};
  uint8_t oemIana[3] = {};
  bool computed = false;
  LxSemaphore semaphore = nullptr;
  ChannelDataAccessNode node = {};
};

CipherSuiteManager S_sCipherSuiteMgr;

bool PlatformIdentified() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }

void MarkAlgorithms(const CipherSuiteEntry& row) {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  if (row.authentication < kAuthAlgorithms) m.authList[row.authentication] = row.authentication;
  if (row.integrity < kIntegrityAlgorithms) m.integrityList[row.integrity] = row.integrity;
  if (row.confidentiality < kConfAlgorithms) m.confList[row.confidentiality] = row.confidentiality;
}

void ComputeSupportedSet() {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  std::memset(m.supported, kCipherSuiteUnused, sizeof(m.supported));
  m.standardCount = 0;
  for (uint8_t row = 0; row < kCipherSuiteStandardRows; ++row) {
    if (m.active[row].id < kCipherSuiteStandardRows) m.supported[m.standardCount++] = row;
  }
  m.oemCount = 0;
  if (m.oem != nullptr) {
    const uint8_t room = static_cast<uint8_t>(kCipherSuiteStandardRows - m.standardCount);
    while (m.oemCount < room && m.oem[m.oemCount].id != kCipherSuiteUnused) ++m.oemCount;
  }
  m.total = static_cast<uint8_t>(m.standardCount + m.oemCount);
  if (m.computed && m.standardCount < kCipherSuiteStandardRows) {
    std::memset(m.authList, kCipherAlgorithmAny, sizeof(m.authList));
    std::memset(m.integrityList, kCipherAlgorithmAny, sizeof(m.integrityList));
    std::memset(m.confList, kCipherAlgorithmAny, sizeof(m.confList));
    for (uint8_t i = 0; i < m.standardCount; ++i) MarkAlgorithms(m.active[m.supported[i]]);
    for (uint8_t i = 0; i < m.oemCount; ++i) MarkAlgorithms(m.oem[i]);
  }
  m.computed = true;
}

// The i-th supported suite in list order: standard suites first, then the OEM suites taken.
const CipherSuiteEntry& SupportedSuite(uint8_t i) {
  const CipherSuiteManager& m = S_sCipherSuiteMgr;
  return i < m.standardCount ? m.active[m.supported[i]] : m.oem[i - m.standardCount];
}

const CipherSuiteEntry* TableForLevel(uint32_t level) {
  if (G_u32DcmiInitMode == kDcmiModeOnly) return kDefaultTable.data();
  if (CipherSuiteMgrIsSuite0Enabled() != 0) return kPlatformTable.data();
  if (PlatformFamilyIs(PlatformFamily::kTesk)) return kDefaultTable.data();
  switch (level) {
    case 1:
      return kLevel1Table.data();
    case 2:
      return kLevel2Table.data();
    case 3:
      return kLevel3Table.data();
    default:
      return kDefaultTable.data();
  }
}

void RenewHook() { CipherSuiteMgrRenew(); }

bool Matches(const CipherSuiteEntry& row, const CipherSuiteEntry& request) {
  const auto fits = [](uint8_t have, uint8_t asked) { return asked == kCipherAlgorithmAny || asked == have; };
  return fits(row.authentication, request.authentication) && fits(row.integrity, request.integrity) &&
         fits(row.confidentiality, request.confidentiality);
}

// Index of the chosen supported suite, or -1.
int MatchFixedPrivilege(const uint8_t* priv, const CipherSuiteEntry& request, uint8_t wanted) {
  int higher = -1;
  for (uint8_t i = 0; i < S_sCipherSuiteMgr.total; ++i) {
    if (priv[i] < wanted || !Matches(SupportedSuite(i), request)) continue;
    if (priv[i] == wanted) return i;
    if (higher < 0) higher = i;
  }
  return higher;
}

int MatchHighestPrivilege(const uint8_t* priv, const CipherSuiteEntry& request, uint8_t* privilege) {
  if (request.authentication == kCipherAlgorithmAny && request.integrity == kCipherAlgorithmAny &&
      request.confidentiality == kCipherAlgorithmAny) {
    return -1;
  }
  int best = -1;
  uint8_t bestPriv = 0;
  for (uint8_t i = 0; i < S_sCipherSuiteMgr.total && bestPriv != kPrivilegeAdministrator; ++i) {
    if (priv[i] > bestPriv && Matches(SupportedSuite(i), request)) {
      best = i;
      bestPriv = priv[i];
    }
  }
  if (best >= 0) *privilege = bestPriv;
  return best;
}

bool IsChassisManagerOnlySuite(const CipherSuiteEntry& r) {
  return r.authentication == 1 && r.integrity <= 1 && r.confidentiality == r.integrity;
}

bool IsNullSuite(const CipherSuiteEntry& r) {
  return r.authentication == 0 && r.integrity == 0 && r.confidentiality == 0;
}

size_t BuildSuiteRecords(uint8_t* out, size_t room) {
  const CipherSuiteManager& m = S_sCipherSuiteMgr;
  ByteWriter w(out, room);
  for (uint8_t i = 0; i < m.total; ++i) {
    const CipherSuiteEntry& s = SupportedSuite(i);
    if (i < m.standardCount) {
      w.U8(kStandardRecordTag).U8(s.id);
    } else {
      w.U8(kOemRecordTag).U8(s.id).Bytes(m.oemIana);
    }
    w.U8(s.authentication).U8(s.integrity | kIntegrityTag).U8(s.confidentiality | kConfTag);
  }
  return w.Size();
}

void BuildAlgorithmList(ByteWriter& w) {
  const CipherSuiteManager& m = S_sCipherSuiteMgr;
  for (uint8_t a : m.authList) {
    if (a != kCipherAlgorithmAny) w.U8(a);
  }
  for (uint8_t a : m.integrityList) {
    if (a != kCipherAlgorithmAny) w.U8(a | kIntegrityTag);
  }
  for (uint8_t a : m.confList) {
    if (a != kCipherAlgorithmAny) w.U8(a | kConfTag);
  }
}

}  // namespace

uint32_t CipherSuiteMgrIsSuite0Enabled() {
  const bool enabled = PlatformIdentified();
  std::printf("%s\n", enabled ? "Cipher suite ID 0 is enabled" : "Cipher suite ID 0 is disabled");
  return enabled ? 1 : 0;
}

uint32_t CipherSuiteMgrInit() {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  m.active = (G_u32DcmiInitMode != kDcmiModeOnly && CipherSuiteMgrIsSuite0Enabled() != 0) ? kPlatformTable.data()
                                                                                          : kDefaultTable.data();
  m.oem = nullptr;
  for (uint8_t*& table : m.channelPriv) table = nullptr;
  if (_lx_SemaphoreCreate(&m.semaphore, "ciphert", 1) != kLxSuccess) return kCipherSuiteFailed;
  m.node.handler = CipherSuiteMgrAccessHandleFunction;
  RegisterChannelDataAccessHandler(kDaCipherSuiteRecords, &m.node);
  ComputeSupportedSet();
  IPMISignalRenewRegisterHookFunction(RenewHook);
  // A restart must not offer weaker suites than the configured level allows until the next renewal signal.
  uint32_t level = 0;
  if (yvo_config_get_int(kSecurityLevelKey, &level) != 0) CipherSuiteMgrRenew();
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrRenew() {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  m.total = 0;
  m.standardCount = 0;
  m.oemCount = 0;
  uint32_t level = 0;
  if (yvo_config_get_int(kSecurityLevelKey, &level) == 0) return kCipherSuiteFailed;
  const SemaphoreGuard lock(m.semaphore, kLxWaitForever);
  if (!lock) return kCipherSuiteFailed;
  m.active = TableForLevel(level);
  ComputeSupportedSet();
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrRegisterSuiteTable(const CipherSuiteEntry* standard, const CipherSuiteEntry* oem) {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  if (standard != nullptr) {
    for (uint8_t i = 0; i < kCipherSuiteStandardRows; ++i) {
      if (standard[i].id >= kCipherSuiteStandardRows && standard[i].id != kCipherSuiteUnused) return kCipherSuiteFailed;
    }
    m.active = standard;
  }
  if (oem != nullptr) m.oem = oem;
  ComputeSupportedSet();
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrRegisterChannelPriv(uint8_t channelId, uint8_t* table) {
  if (channelId >= kCipherChannels) return kCipherSuiteFailed;
  S_sCipherSuiteMgr.channelPriv[channelId] = table;
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrSetChannelPriv(uint8_t channelId, const uint8_t privileges[kCipherSuiteStandardRows]) {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  if (channelId >= kCipherChannels || m.channelPriv[channelId] == nullptr) return kCipherSuiteFailed;
  const SemaphoreGuard lock(m.semaphore, kLxWaitForever);
  if (!lock) return kCipherSuiteFailed;
  std::memcpy(m.channelPriv[channelId], privileges, kCipherSuiteStandardRows);
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrGetChannelPriv(uint8_t channelId, uint8_t privileges[kCipherSuiteStandardRows]) {
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  std::memset(privileges, 0, kCipherSuiteStandardRows);
  if (channelId >= kCipherChannels || m.channelPriv[channelId] == nullptr) return kCipherSuiteFailed;
  const SemaphoreGuard lock(m.semaphore, kPrivReadTicks);
  if (!lock) return kCipherSuiteBusy;
  std::memcpy(privileges, m.channelPriv[channelId], m.total);
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrGetCipherSuiteSupportNum(uint8_t, uint8_t) { return S_sCipherSuiteMgr.total; }

uint32_t CipherSuiteMgrGetCipherSuiteSupportEntry(uint8_t, uint8_t ids[kCipherSuiteStandardRows]) {
  std::memset(ids, 0, kCipherSuiteStandardRows);
  for (uint8_t i = 0; i < S_sCipherSuiteMgr.total; ++i) ids[i] = SupportedSuite(i).id;
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrGetRecord(uint8_t channelId, uint8_t listIndex, uint8_t* length, uint8_t* data) {
  *length = 0;
  if (channelId >= kCipherChannels || S_sCipherSuiteMgr.channelPriv[channelId] == nullptr) return kCipherSuiteFailed;
  ByteWriter out(data, kCipherSuiteRecordBytes);
  if ((listIndex & kListBySuite) != 0) {
    // The whole stream is at most 20 OEM records; the block index reaches only the first 16 blocks of it.
    uint8_t stream[kCipherSuiteStandardRows * kOemRecordBytes];
    const size_t total = BuildSuiteRecords(stream, sizeof(stream));
    const size_t block = listIndex & static_cast<uint8_t>(~kListBySuite);
    const size_t offset = block * kCipherSuiteRecordBytes;
    if (block < kListBlockCount && offset < total) {
      const size_t count = total - offset < kCipherSuiteRecordBytes ? total - offset : kCipherSuiteRecordBytes;
      out.Bytes({stream + offset, count});
    }
  } else if (listIndex == 0) {
    BuildAlgorithmList(out);
  }
  *length = static_cast<uint8_t>(out.Size());
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrFindMatchedCipherSuite(uint8_t channelId, CipherSuiteEntry* request, uint8_t* privilege) {
  if (request->authentication >= kAuthAlgorithms && request->authentication != kCipherAlgorithmAny) {
    return kRmcpStatusInvalidAuthAlgorithm;
  }
  if (request->integrity >= kIntegrityAlgorithms && request->integrity != kCipherAlgorithmAny) {
    return kRmcpStatusInvalidIntegrityAlgorithm;
  }
  if (request->confidentiality >= kConfAlgorithms && request->confidentiality != kCipherAlgorithmAny) {
    return kRmcpStatusInvalidConfAlgorithm;
  }
  CipherSuiteManager& m = S_sCipherSuiteMgr;
  const SemaphoreGuard lock(m.semaphore, kLxWaitForever);
  if (!lock) return kRmcpStatusInvalidConfAlgorithm;
  if (RMCPIsCmmMgntPort(channelId) == kRMCPPortYes) {
    if (PlatformIdentified()) {
      if (IsNullSuite(*request)) return kCipherSuiteOk;
    } else if (!IsChassisManagerOnlySuite(*request)) {
      return kRmcpStatusNoCipherSuiteMatch;
    }
  }
  // Without a privilege table the channel allows no suite at any privilege.
  if (channelId >= kCipherChannels || m.channelPriv[channelId] == nullptr) return kRmcpStatusNoCipherSuiteMatch;
  const uint8_t* priv = m.channelPriv[channelId];
  const int found = *privilege != 0 ? MatchFixedPrivilege(priv, *request, *privilege)
                                    : MatchHighestPrivilege(priv, *request, privilege);
  if (found < 0) return kRmcpStatusNoCipherSuiteMatch;
  const CipherSuiteEntry& suite = SupportedSuite(static_cast<uint8_t>(found));
  request->authentication = suite.authentication;
  request->integrity = suite.integrity;
  request->confidentiality = suite.confidentiality;
  return kCipherSuiteOk;
}

uint32_t CipherSuiteMgrAccessHandleFunction(uint8_t, uint16_t code, void* in, void* out, uint32_t) {
  if (code != kDaCipherSuiteRecords || in == nullptr || out == nullptr) return kDataAccessNotHandled;
  const auto* request = static_cast<const CipherSuiteRecordRequest*>(in);
  auto* response = static_cast<CipherSuiteRecordResponse*>(out);
  uint8_t length = 0;
  if (CipherSuiteMgrGetRecord(request->channelId, request->listIndex, &length, response->records) != kCipherSuiteOk) {
    return kDataAccessNotHandled;
  }
  response->completionCode = 0;
  response->channelNumber = ChannelIDToChannelNum(request->channelId);
  response->length = static_cast<uint8_t>(length + 1);
  return kDataAccessHandled;
}
