// The SMM hooks of the KCS channel and its trace file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "channel/kcs/kcs.h"
#include "unit/kcs/kcs_fixture.h"

namespace {

// The hooks are plain function pointers, so what a stub answers and what it saw are kept in
// file-level variables. They outlive each test: a test sets the answer it needs before it sends,
// and unregisters its hook at the end so that later tests run without it.
std::atomic<uint32_t> g_permissionAnswer{0};
std::atomic<uint32_t> g_permissionCalls{0};
// Refuses only when called with 0x5A, the argument registered beside it. A drop seen in the test
// therefore also shows that the channel handed the registered argument back.
uint32_t Permission(uint32_t argument) {
  ++g_permissionCalls;
  return argument == 0x5A ? g_permissionAnswer.load() : 0;
}

KcsWhitelistRequest g_lastSummary{};
uint32_t g_whitelistAnswer = 0;
uint32_t Whitelist(const KcsWhitelistRequest* request) {
  // Copies the summary during the call, so the test can check it later without keeping the
  // channel's pointer.
  g_lastSummary = *request;
  return g_whitelistAnswer;
}

std::vector<uint32_t> g_receiveCalls;
void Receive(uint32_t argument) { g_receiveCalls.push_back(argument); }

TEST(KcsSmm, ARefusingPermissionDropsSmmRequestsUnansweredAndLeavesTheHostAlone) {
  Kcs_SMM_PermRegisterCallbackFunction(Permission, 0x5A);
  g_permissionAnswer = 1;
  SeqpacketClient smm(kSmmSocket);
  SeqpacketClient host(kHostSocket);
  // Deliver succeeds although the request is refused: the channel reads the packet from its device
  // and drops it afterwards.
  ASSERT_TRUE(Deliver(smm, kSmmId, {0x18, 0x04}));
  EXPECT_FALSE(TakeQueued().has_value());
  ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x04}));
  // Taking the host's request also empties the queue, so the request found further down can only
  // be the second SMM one.
  EXPECT_TRUE(TakeQueued().has_value());

  g_permissionAnswer = 0;
  ASSERT_TRUE(Deliver(smm, kSmmId, {0x18, 0x01}));
  const std::optional<IPMIMsg> request = TakeQueued();
  ASSERT_TRUE(request.has_value());
  Answer(*request, {0x00});
  // The dropped request was command 04h and this one is 01h. An answer to the dropped one would
  // have been received first and would carry 04h. The first byte is 0x18 with the response bit
  // 0x04 added.
  EXPECT_EQ(smm.Receive(), (std::vector<uint8_t>{0x1C, 0x01, 0x00})) << "the dropped request had no answer";
  Kcs_SMM_PermRegisterCallbackFunction(nullptr, 0);
}

TEST(KcsSmm, ARefusingWhitelistAnswersD5hWithoutQueueingAndSeesASummary) {
  Kcs_SMM_WhitelistRegisterCallbackFunction(Whitelist);
  g_whitelistAnswer = 1;
  SeqpacketClient smm(kSmmSocket);
  // The first byte is 0x2E << 2 | 1 = 0xB9, network function 2Eh with LUN 1. The 30 bytes added
  // below count up from 0, so data[i] is i, and dataLen leaves out the two header bytes.
  std::vector<uint8_t> packet{0x2E << 2 | 1, 0x33};
  for (uint8_t i = 0; i < 30; ++i) packet.push_back(i);
  ASSERT_TRUE(Deliver(smm, kSmmId, packet));
  EXPECT_FALSE(TakeQueued().has_value());
  // Unlike a refused permission, a refused whitelist is answered: 0xB9 | 0x04 = 0xBD, the same
  // command, and the completion code D5h.
  EXPECT_EQ(smm.Receive(), (std::vector<uint8_t>{0x2E << 2 | 1 | 0x04, 0x33, 0xD5}));
  EXPECT_EQ(g_lastSummary.netFn, 0x2E);
  EXPECT_EQ(g_lastSummary.cmd, 0x33);
  EXPECT_EQ(g_lastSummary.dataLen, 30);
  EXPECT_EQ(g_lastSummary.data[23], 23);

  g_whitelistAnswer = 0;
  ASSERT_TRUE(Deliver(smm, kSmmId, {0x18, 0x01}));
  EXPECT_TRUE(TakeQueued().has_value());
  Kcs_SMM_WhitelistRegisterCallbackFunction(nullptr);
}

TEST(KcsSmm, TheReceiveCallbackSeesSmmTrafficExceptItsOwnProtocol) {
  Kcs_SMM_RcvRegisterCallbackFunction(0x77, Receive);
  struct Case {
    uint8_t channelId;
    uint8_t netFn;
    uint8_t cmd;
    bool seen;
  };
  const Case cases[] = {
      {kSmmId, 0x06, 0x01, true},   {kSmmId, 0x0A, 0x44, false}, {kSmmId, 0x34, 0x02, false},
      {kSmmId, 0x34, 0x53, false},  {kSmmId, 0x06, 0x42, false}, {kSmmId, 0x0A, 0x40, true},
      {kHostId, 0x06, 0x01, false},
  };
  for (const Case& c : cases) {
    g_receiveCalls.clear();
    // Calls the hook's entry directly, without a socket, so each row tests the filter alone.
    Kcs_SMM_RcvCallback(c.channelId, c.netFn, c.cmd);
    // Comparing whole vectors also catches a second call or a wrong argument, not just a missing
    // call.
    EXPECT_EQ(g_receiveCalls, c.seen ? std::vector<uint32_t>{0x77} : std::vector<uint32_t>{})
        << "channel " << int{c.channelId} << " " << std::hex << int{c.netFn} << "/" << int{c.cmd};
  }
  Kcs_SMM_RcvRegisterCallbackFunction(0, nullptr);
}

constexpr const char* kTraceLog = "/tmp/KcsMsg.log";
constexpr const char* kTraceKey = "/flash/data0/BMC_Data/KcsMsgLog.key";

// A log that doesn't exist gives an empty string, the same as an empty log.
std::string ReadTrace() {
  std::ifstream file(kTraceLog);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void SwitchTrace(const char* keyText) {
  mkdir("/flash/data0/BMC_Data", 0755);
  // Removes the old log so that a trace compared as a whole holds one exchange.
  std::remove(kTraceLog);
  if (keyText == nullptr) {
    std::remove(kTraceKey);
  } else {
    // The temporary stream closes at the end of this statement, so the key is on disk before
    // KcsTraceInit runs below. A null keyText leaves no key, which turns the trace off.
    std::ofstream(kTraceKey) << keyText;
  }
  KcsTraceInit();
}

// One request and its answer, as the trace shows them.
std::string TraceOf(const std::vector<uint8_t>& packet, const std::vector<uint8_t>& answer) {
  SeqpacketClient host(kHostSocket);
  if (!Deliver(host, kHostId, packet)) return "not delivered";
  const std::optional<IPMIMsg> request = TakeQueued();
  if (!request) return "not queued";
  Answer(*request, answer);
  // Waits for the answer before the log is read. Each failing step returns its own text, so a
  // failed comparison names the step that went wrong.
  if (!host.Receive()) return "not answered";
  return ReadTrace();
}

TEST(KcsTrace, ShowsEachRequestAndAnswerAndStampsThemWithAT) {
  SwitchTrace("T");
  const std::string stamped = TraceOf({0x18, 0x01, 0xAB}, {0x00, 0x20});
  // The bracketed number counts data bytes: 01 for the AB of the request, 02 for the completion
  // code and one byte of the answer. The 7 that closes the request's braces isn't counted, as the
  // [00] {7 } of a request without data shows.
  EXPECT_TRUE(std::regex_match(stamped, std::regex("\n[0-9a-f]{8}:[0-9a-f]{8} ->\\(06, 01\\)\\[01\\] \\{ab 7 \\} "
                                                   "Q\\(0\\) <- \\[02\\]\\{00 20 \\} ")))
      << stamped;

  SwitchTrace("x");
  EXPECT_EQ(TraceOf({0x18, 0x01}, {0x00}), "\n->(06, 01)[00] {7 } Q(0) <- [01]{00 } ");

  SwitchTrace(nullptr);
  EXPECT_EQ(TraceOf({0x18, 0x01}, {0x00}), "");
}

TEST(KcsTrace, WritesTheDataOfASecretAsZeros) {
  SwitchTrace("x");
  // Set User Password: user 2, set, "pw".
  const std::string trace = TraceOf({0x18, 0x47, 0x02, 0x02, 'p', 'w'}, {0x00});
  // The four data bytes after 0x18 0x47 are written as 00, user and operation included, while the
  // count [04] stays true.
  EXPECT_EQ(trace, "\n->(06, 47)[04] {00 00 00 00 7 } Q(0) <- [01]{00 } ");
  SwitchTrace(nullptr);
}

}  // namespace
