// The payload manager: its registry, the routing of operations to the handler of a type, and the answers it
// gives itself for types without a handler.
#include "session/payload_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel/data_access.h"
#include "payload_fixture.h"
#include "session/session_access.h"
#include "session/session_table.h"

namespace {

struct HandlerCall {
  uint32_t operation;
  uint32_t context;
  uint32_t wait;
  uint32_t closedHandle;
};

// One recording handler serves the SOL and OEM 27h entries; the context tells them apart.
struct Handlers {
  std::vector<HandlerCall> calls;
  uint32_t result = kPayloadHandlerDone;
  uint8_t instanceOwner = 0;
};
Handlers g_handlers;

uint32_t Handler(uint32_t operation, void* request, void*, uint32_t context, uint32_t wait);
uint32_t HandlerWritingOwner(uint32_t operation, void* request, void* response, uint32_t context, uint32_t wait) {
  const uint32_t result = Handler(operation, request, response, context, wait);
  if (operation == kPayloadOpInstanceInfo && response != nullptr) {
    auto& out = *static_cast<PayloadInstanceResponse*>(response);
    out.completionCode = 0;
    out.info[0] = g_handlers.instanceOwner;
  }
  return result;
}
uint32_t Handler(uint32_t operation, void* request, void*, uint32_t context, uint32_t wait) {
  const uint32_t closed = operation == kPayloadOpSessionClosed ? *static_cast<uint32_t*>(request) : 0;
  g_handlers.calls.push_back({operation, context, wait, closed});
  return g_handlers.result;
}

constexpr uint32_t kSolContext = 0x501;
constexpr uint32_t kOemContext = 0x527;
const PayloadHandlerInfoEntry kSolEntry{kPayloadTypeSol, HandlerWritingOwner, kSolContext};
const PayloadHandlerInfoEntry kOemEntry{kPayloadTypeOemLast, Handler, kOemContext};
const PayloadHandlerInfoEntry kSecondSol{kPayloadTypeSol, Handler, 0x999};

class PayloadManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(PayloadMgrRegisterPayloadHandler(&kSolEntry), kPayloadRegistered);
    ASSERT_EQ(PayloadMgrRegisterPayloadHandler(&kOemEntry), kPayloadRegistered);
  }
  void SetUp() override {
    g_handlers = Handlers{};
    AccessRecorder::Instance().Reset();  // answers nothing: the payload manager is asked
  }
};

TEST_F(PayloadManager, RegistrySlotsAreTakenOnceAndOnlyForDefinedTypes) {
  EXPECT_EQ(PayloadMgrRegisterPayloadHandler(&kSecondSol), kPayloadSlotTaken);
  for (uint32_t type : {0x03u, 0x10u, 0x1Fu, 0x28u, 0xFFu}) {
    const PayloadHandlerInfoEntry entry{type, Handler, 0};
    EXPECT_EQ(PayloadMgrRegisterPayloadHandler(&entry), kPayloadNoSlot) << "type " << type;
  }
  // The first SOL handler still answers.
  PayloadStatusRequest request{kPayloadTypeSol};
  PayloadStatusResponse response{};
  EXPECT_EQ(ChannelDataAccess(kLanChannel, kDaPayloadActivationStatus, &request, &response, 1), kDataAccessHandled);
  ASSERT_EQ(g_handlers.calls.size(), 1u);
  EXPECT_EQ(g_handlers.calls[0].context, kSolContext);
  EXPECT_EQ(g_handlers.calls[0].operation, kPayloadOpActivationStatus);
}

TEST_F(PayloadManager, ChannelPayloadSupportShowsTheRegisteredTypes) {
  PayloadChannelRequest request{kLanChannel};
  PayloadSupportResponse response{};
  ASSERT_EQ(ChannelDataAccess(kLanChannel, kDaChannelPayloadSupport, &request, &response, 1), kDataAccessHandled);
  EXPECT_EQ(response.completionCode, 0x00);
  // IPMI and SOL, the session-setup types, and OEM type 27h in bit 7 of the OEM byte.
  const std::vector<uint8_t> support(response.support, response.support + sizeof response.support);
  EXPECT_EQ(support, (std::vector<uint8_t>{0x03, 0x00, 0x3F, 0x00, 0x80, 0x00, 0x00, 0x00}));

  // A channel without RMCP+ is refused.
  request.channelId = 3;
  ASSERT_EQ(ChannelDataAccess(kLanChannel, kDaChannelPayloadSupport, &request, &response, 1), kDataAccessHandled);
  EXPECT_EQ(response.completionCode, 0xCC);
}

TEST_F(PayloadManager, InstanceInfoNamesTheOwnerBySessionIdAndNeverAsksForIpmi) {
  PayloadInstanceRequest ipmi{kPayloadTypeIpmi, 1};
  PayloadInstanceResponse response{};
  ASSERT_EQ(ChannelDataAccess(kLanChannel, kDaPayloadInstanceInfo, &ipmi, &response, 1), kDataAccessHandled);
  EXPECT_EQ(response.completionCode, 0x80);
  EXPECT_TRUE(g_handlers.calls.empty());

  SessionTable& table = *SessionTableOf(kLanChannel);
  table.slots[2].state = kSlotStateActive;
  table.slots[2].sessionId = IPMISessionID{2, 0x37, 0, kLanChannel};
  g_handlers.instanceOwner = static_cast<uint8_t>(kLanChannel << 4 | 2);
  PayloadInstanceRequest sol{kPayloadTypeSol, 1};
  ASSERT_EQ(ChannelDataAccess(kLanChannel, kDaPayloadInstanceInfo, &sol, &response, 1), kDataAccessHandled);
  EXPECT_EQ(response.completionCode, 0x00);
  EXPECT_EQ(std::vector<uint8_t>(response.info, response.info + 4), (std::vector<uint8_t>{2, 0x37, 0, kLanChannel}));
  table.slots[2].state = kSlotStateFree;
}

TEST_F(PayloadManager, SessionCloseReachesEveryRegisteredHandlerWithoutATimeLimit) {
  const uint8_t handle = static_cast<uint8_t>(kLanChannel << 4 | 3);
  PayloadMgrNotifyCloseSession(handle);
  std::vector<uint32_t> contexts;
  for (const HandlerCall& call : g_handlers.calls) {
    EXPECT_EQ(call.operation, kPayloadOpSessionClosed);
    EXPECT_EQ(call.closedHandle, handle);
    EXPECT_EQ(call.wait, kPayloadHandlerWaitForever);
    contexts.push_back(call.context);
  }
  EXPECT_EQ(contexts, (std::vector<uint32_t>{kSolContext, kOemContext}));
}

TEST_F(PayloadManager, ActivationMapsHandlerResults) {
  struct Case {
    uint8_t type;
    uint32_t handlerResult;
    uint32_t access;
    uint8_t cc;
  };
  const Case cases[] = {
      {kPayloadTypeSol, kPayloadHandlerDone, kDataAccessHandled, 0x00},
      {kPayloadTypeSol, kPayloadHandlerBusy, kDataAccessBusy, 0xEE},
      {kPayloadTypeSol, kPayloadHandlerRefused, kDataAccessHandled, 0xCC},
      {kPayloadTypeSol, 5, kDataAccessNotHandled, 0xEE},
      {kPayloadTypeOemExplicit, kPayloadHandlerDone, kDataAccessHandled, 0x80},  // no handler
  };
  for (const Case& c : cases) {
    g_handlers.result = c.handlerResult;
    PayloadActivateRequest request{0x11, c.type, 1, 4, {}};
    PayloadActivateResponse response{};
    response.completionCode = 0xEE;
    if (c.handlerResult == kPayloadHandlerDone) response.completionCode = 0x00;
    EXPECT_EQ(PayloadMgrActivatePayload(&request, &response), c.access) << "result " << c.handlerResult;
    EXPECT_EQ(response.completionCode, c.cc) << "result " << c.handlerResult;
  }
}

TEST_F(PayloadManager, VersionOfTypesWithoutHandler) {
  struct Case {
    uint8_t channel;
    uint8_t type;
    uint8_t cc;
  };
  const Case cases[] = {
      {kLanChannel, 0x20, 0x80}, {kLanChannel, 0x02, 0x80}, {kLanChannel, 0x10, 0xCC}, {3, kPayloadTypeSol, 0x80}};
  for (const Case& c : cases) {
    PayloadVersionRequest request{c.channel, c.type};
    PayloadVersionResponse response{};
    ASSERT_EQ(ChannelDataAccess(kLanChannel, kDaChannelPayloadVersion, &request, &response, 1), kDataAccessHandled);
    EXPECT_EQ(response.completionCode, c.cc) << "type " << int{c.type};
  }
  EXPECT_TRUE(g_handlers.calls.empty());
}

}  // namespace
