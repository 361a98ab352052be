// The tables that name every command the controller serves: a row joins a table together with its handler.
// The master table must keep its keys strictly ascending (it is searched by halving); the others are searched
// from their first row, so their order decides.
#include "dispatch/command_tables.h"

#include <array>

#include "app/device_commands.h"
#include "firewall/firewall_commands.h"

namespace {

constexpr RequestHandleEntry Request(uint8_t netFn, uint8_t cmd, CmdHandler handler, uint8_t minPrivilege,
                                     uint8_t lengthRule) {
  return {CommandKey(netFn, cmd), minPrivilege, lengthRule, {.request = handler}};
}
constexpr RequestHandleEntry Response(uint8_t netFn, uint8_t cmd, OEMResponseHandler handler) {
  return {CommandKey(netFn, cmd), kPrivNone, 0, {.response = handler}};
}
constexpr RequestHandleEntry TimeOut(uint8_t netFn, uint8_t cmd, RequestTimeOutHandler handler) {
  return {CommandKey(netFn, cmd), kPrivNone, 0, {.timeOut = handler}};
}
constexpr RequestHandleEntry kSentinel = {kSentinelKey, kPrivNone, 0, {.request = nullptr}};

template <class... Row>
constexpr std::array<RequestHandleEntry, sizeof...(Row)> Rows(Row... rows) {
  return {rows...};
}

template <size_t N>
constexpr bool KeysAscend(const std::array<RequestHandleEntry, N>& rows) {
  for (size_t i = 1; i < N; ++i) {
    if (rows[i - 1].key >= rows[i].key) return false;
  }
  return true;
}

// clang-format off
constexpr auto kMasterRows = Rows(
    Request(0x06, 0x01, CmdGetDeviceID,                 kPrivUser,          ExactLength(0)),
    Request(0x06, 0x04, CmdGetSelfTestResults,          kPrivUser,          ExactLength(0)),
    Request(0x06, 0x08, CmdGetDeviceGUID,               kPrivUser,          ExactLength(0)),
    Request(0x06, 0x09, CmdGetNetFnSupport,             kPrivUser,          ExactLength(1)),
    Request(0x06, 0x0A, CmdGetCommandSupport,           kPrivUser,          MinLength(3)),
    Request(0x06, 0x0B, CmdGetCommandSubFnSupport,      kPrivUser,          MinLength(4)),
    Request(0x06, 0x0C, CmdGetConfigurableCommands,     kPrivUser,          MinLength(3)),
    Request(0x06, 0x0D, CmdGetConfigurableCommandSubFn, kPrivUser,          MinLength(4)),
    Request(0x06, 0x60, CmdSetCommandEnables,           kPrivAdministrator, MinLength(3)),
    Request(0x06, 0x61, CmdGetCommandEnables,           kPrivUser,          MinLength(3)),
    Request(0x06, 0x62, CmdSetCommandSubFnEnables,      kPrivAdministrator, MinLength(8)),
    Request(0x06, 0x63, CmdGetCommandSubFnEnables,      kPrivUser,          ExactLength(4)),
    Request(0x06, 0x64, CmdGetOEMNetFnIANASupport,      kPrivUser,          ExactLength(3)));

constexpr auto kDefaultOemRows = Rows();

constexpr auto kDcmiRows = Rows();

constexpr auto kOemResponseRows = Rows(kSentinel);
constexpr auto kResponseRows = Rows(kSentinel);

constexpr auto kOemTimeOutRows = Rows(kSentinel);
constexpr auto kTimeOutRows = Rows(kSentinel);
// clang-format on

static_assert(KeysAscend(kMasterRows), "the master table is searched by halving");

}  // namespace

const RequestHandleEntry* const G_asIPMIRequestHandleTable = kMasterRows.data();
const uint16_t G_u16IPMIRequestHandleTableSize = kMasterRows.size();
const RequestHandleEntry* const G_asDefaultOEMIPMIReqeustHandleTable = kDefaultOemRows.data();
const uint16_t G_u16DefaultOEMRequestHandleTableSize = kDefaultOemRows.size();
const RequestHandleEntry* const G_asDCMIReqeustHandleTable = kDcmiRows.data();
const uint16_t G_u16DCMIRequestHandleTableSize = kDcmiRows.size();
const RequestHandleEntry* const G_asOEMIPMIResponseHandleTable = kOemResponseRows.data();
const uint16_t G_u16OEMResponseHandleTableSize = kOemResponseRows.size();
const RequestHandleEntry* const G_asIPMIResponseHandleTable = kResponseRows.data();
const uint16_t G_u16ResponseHandleTableSize = kResponseRows.size();
const RequestHandleEntry* const G_asOEMIPMITimeOutHandleTable = kOemTimeOutRows.data();
const uint16_t G_u16OEMTimeOutHandleTableSize = kOemTimeOutRows.size();
const RequestHandleEntry* const G_asIPMITimeOutHandleTable = kTimeOutRows.data();
const uint16_t G_u16RequestTimeOutHandleTableSize = kTimeOutRows.size();

// The searched tables at start: the master table alone; the OEM and DCMI set-up change them before requests
// are served.
const RequestHandleEntry* G_ActRequestHandleTablePtr = kMasterRows.data();
uint16_t G_u16ActRequestHandleTableSize = kMasterRows.size();
const RequestHandleEntry* G_asOEMIPMIReqeustHandleTable = nullptr;
uint16_t G_u16OEMRequestHandleTableSize = 0;
