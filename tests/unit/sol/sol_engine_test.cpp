// The packet engine carries the console both ways exactly once: ACKs and NACKs of console packets, repeats
// of packets whose ACK was lost, retransmission of our packets, and answers whose send failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "ipmistack/power.h"
#include "os/guards.h"
#include "sol/sol.h"
#include "sol/sol_config.h"
#include "sol_world.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sized up front: the cross compiler's bounds check misreads a vector that grows from a short list at -O2.
Bytes DataPacket(uint8_t sequence, const Bytes& characters, uint8_t status = 0) {
  constexpr size_t kHeaderBytes = 4;
  Bytes packet(kHeaderBytes + characters.size());
  packet[0] = sequence;
  packet[3] = status;
  std::copy(characters.begin(), characters.end(), packet.begin() + kHeaderBytes);
  return packet;
}

Bytes Characters(size_t count, uint8_t first = 0) {
  Bytes out(count);
  std::iota(out.begin(), out.end(), first);
  return out;
}

Bytes HostReceived() {
  const std::lock_guard<std::mutex> lock(Host().lock);
  return Host().received;
}

uint32_t Cleans() {
  const std::lock_guard<std::mutex> lock(Host().lock);
  return Host().cleans;
}

class SolEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSolWorld());
    ASSERT_NO_FATAL_FAILURE(ResetSolWorld());
    ASSERT_EQ(Activate(kHolder, 4), 0);
  }
  void TearDown() override { ResetSolWorld(); }

  // The next answer-only packet (sequence 0) the console receives.
  static std::optional<Bytes> NextAnswer() {
    for (;;) {
      std::optional<Bytes> packet = ConsoleReceives();
      if (!packet || (packet->size() >= 4 && (*packet)[0] == 0 && ((*packet)[1] != 0 || (*packet)[3] != 0))) {
        return packet;
      }
    }
  }
};

TEST_F(SolEngineTest, ConsolePacketsReachTheHostOnceAndAreAckedWithTheirCount) {
  // Each case: the packet, the characters that must reach the host, the answer header.
  struct Case {
    const char* what;
    Bytes packet;
    size_t hostBytes;
    Bytes answer;
  };
  const Case cases[] = {
      {"three characters", DataPacket(1, Characters(3)), 3, {0, 1, 3, 0x00}},
      {"the largest packet", DataPacket(2, Characters(50)), 50, {0, 2, 50, 0x00}},
      {"one character too many", DataPacket(3, Characters(51)), 0, {0, 3, 0, 0x40}},
      {"a break", DataPacket(4, Characters(2), 0x10), 0, {0, 4, 0, 0x44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = HostReceived().size();
    ConsoleSends(kHolder, c.packet);
    const std::optional<Bytes> answer = NextAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 4), c.answer);
    EXPECT_EQ(HostReceived().size() - before, c.hostBytes);
  }
}

TEST_F(SolEngineTest, ARepeatedPacketIsAckedWithItsFirstCountAndNotWrittenAgain) {
  const Bytes characters = Characters(7, 0x30);
  ConsoleSends(kHolder, DataPacket(5, characters));
  ASSERT_EQ(NextAnswer(), (Bytes{0, 5, 7, 0}));
  // The ACK was lost: the console sends the same packet again.
  ConsoleSends(kHolder, DataPacket(5, characters));
  EXPECT_EQ(NextAnswer(), (Bytes{0, 5, 7, 0}));
  EXPECT_EQ(HostReceived(), characters);
}

TEST_F(SolEngineTest, APacketArrivingWhileOneIsWrittenIsNackedAndTheFirstIsNotRestarted) {
  {
    const std::lock_guard<std::mutex> lock(Host().lock);
    Host().holdTransmit = true;
  }
  const Bytes first = Characters(4, 0x41);
  ConsoleSends(kHolder, DataPacket(1, first));
  ConsoleSends(kHolder, DataPacket(2, Characters(3, 0x61)));
  EXPECT_EQ(NextAnswer(), (Bytes{0, 2, 0, 0x40}));
  // The console repeats the packet being written: its characters are taken, so no NACK may say otherwise
  // (a console that resends NACKed characters under a new sequence number would write them twice).
  ConsoleSends(kHolder, DataPacket(1, first));
  FinishHostWrite();
  EXPECT_EQ(NextAnswer(), (Bytes{0, 1, 4, 0}));
  const std::lock_guard<std::mutex> lock(Host().lock);
  EXPECT_EQ(Host().writes, 1u);
  EXPECT_EQ(Host().received, first);
}

TEST_F(SolEngineTest, AnUnacknowledgedPacketIsSentAgainUnderItsSequenceUntilAcked) {
  G_au8PSSOLConfig.retryCount = 3;
  G_au8PSSOLConfig.retryInterval = 5;  // 50 ms
  const Bytes characters = Characters(10, 0x20);
  HostTypes(characters);
  std::optional<Bytes> first = ConsoleReceives();
  ASSERT_TRUE(first.has_value());
  ASSERT_GE(first->size(), 4u);
  const uint8_t sequence = (*first)[0];
  EXPECT_NE(sequence, 0);
  EXPECT_EQ(Bytes(first->begin() + 4, first->end()), characters);
  // Lost: after the retry interval the same packet comes again.
  std::optional<Bytes> again = ConsoleReceives();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  // A partial ACK resends the whole packet under the same sequence.
  ConsoleSends(kHolder, {0, sequence, 4, 0});
  std::optional<Bytes> resent = ConsoleReceives();
  ASSERT_TRUE(resent.has_value());
  EXPECT_EQ(*resent, *first);
  // The full ACK releases the characters, and the next ones get the next sequence number.
  ConsoleSends(kHolder, {0, sequence, 10, 0});
  ASSERT_TRUE(WaitUntil([] {
    const std::lock_guard<std::mutex> lock(Host().lock);
    return Host().cleans > 0;
  }));
  DrainConsole();
  HostTypes(Characters(2));
  std::optional<Bytes> next = ConsoleReceives();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ((*next)[0], sequence % 15 + 1);
}

TEST_F(SolEngineTest, RetriesRunOutAndTheCharactersAreGivenUp) {
  G_au8PSSOLConfig.retryCount = 1;
  G_au8PSSOLConfig.retryInterval = 3;
  HostTypes(Characters(5));
  ASSERT_TRUE(ConsoleReceives().has_value());
  ASSERT_TRUE(ConsoleReceives().has_value());  // the one retry
  ASSERT_TRUE(WaitUntil([] {
    const std::lock_guard<std::mutex> lock(Host().lock);
    return Host().cleans > 0;
  }));
  EXPECT_EQ(G_sSOLOutboundHandler.sequence, 0);
}

TEST_F(SolEngineTest, ASessionThatNeverFreesStillEndsInThePacketGivenUp) {
  G_au8PSSOLConfig.retryCount = 1;
  G_au8PSSOLConfig.retryInterval = 2;
  // The session layer's semaphore stays taken: every copy is refused as busy.
  SessionTable& table = MainTable();
  _lx_SemaphoreGet(&table.semaphore, kLxWaitForever);
  HostTypes(Characters(5));
  const bool givenUp = WaitUntil([] {
    const std::lock_guard<std::mutex> lock(Host().lock);
    return Host().cleans > 0;
  });
  _lx_SemaphorePut(&table.semaphore);
  ASSERT_TRUE(givenUp) << "busy copies were sent again for ever";
  EXPECT_EQ(G_sSOLOutboundHandler.sequence, 0);
}

// The inbound record and the outstanding sequence, read as the engine sees them.
struct EngineView {
  uint8_t inProgress;
  uint8_t nackSequence;
  uint8_t outboundSequence;
  uint8_t hostPoweredOff;
};
EngineView Engine() {
  const SemaphoreGuard lock(G_txSOLSemaphore, kLxWaitForever);
  return {G_sSOLInboundHandler.inProgress, G_sSOLInboundHandler.nackSequence, G_sSOLOutboundHandler.sequence,
          G_sSOLInboundHandler.hostPoweredOff};
}

bool AttemptsPassed(uint32_t from, uint32_t count) {
  return WaitUntil([from, count] { return SendAttempts() - from >= count; });
}

// The first packet whose answer fields name the console's packet, data packets included, and every data
// packet's characters on the way.
std::optional<Bytes> AnswerNaming(uint8_t sequence, Bytes& hostCharacters) {
  for (;;) {
    std::optional<Bytes> packet = ConsoleReceives(std::chrono::seconds(3));
    if (!packet || packet->size() < 4) return packet;
    if ((*packet)[0] != 0) hostCharacters.insert(hostCharacters.end(), packet->begin() + 4, packet->end());
    if ((*packet)[1] == sequence) return Bytes(packet->begin(), packet->begin() + 4);
  }
}

TEST_F(SolEngineTest, AnAnswerWhoseSendFailedStaysDueUntilItGoesOut) {
  // Each case: the console's packet; whether the host then types, so that the answer is tried in a data
  // packet too; the answer's fields once the session takes packets again.
  struct Case {
    const char* what;
    Bytes packet;
    bool hostTypes;
    Bytes answer;
  };
  const Case cases[] = {
      {"an ACK", DataPacket(6, Characters(8)), false, {6, 8, 0x00}},
      {"a NACK", DataPacket(7, Characters(60)), false, {7, 0, 0x40}},
      {"an ACK in a data packet", DataPacket(8, Characters(5, 0x10)), true, {8, 5, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t sequence = c.packet[0];
    const bool ack = (c.answer[2] & 0x40) == 0;
    SessionSendsFail(true);
    const uint32_t before = SendAttempts();
    ConsoleSends(kHolder, c.packet);
    ASSERT_TRUE(AttemptsPassed(before, 2));  // the answer failed and was tried again
    const Bytes typed = Characters(6, 0x61);
    if (c.hostTypes) {
      HostTypes(typed);
      ASSERT_TRUE(WaitUntil([] { return Engine().outboundSequence != 0; }));
      ASSERT_TRUE(AttemptsPassed(SendAttempts(), 2));
    }
    // Nothing went out, so the record the answer names is kept.
    const EngineView failing = Engine();
    EXPECT_EQ(ack ? failing.inProgress : failing.nackSequence, sequence);

    SessionSendsFail(false);
    Bytes consoleGot;
    const std::optional<Bytes> answer = AnswerNaming(sequence, consoleGot);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(Bytes(answer->begin() + 1, answer->end()), c.answer);
    if (ack) {
      EXPECT_TRUE(WaitUntil([] { return Engine().inProgress == 0; }));
    }
    if (c.hostTypes) {
      // The host's characters go out too, and are released by the console's ACK.
      while (consoleGot.empty()) {
        const std::optional<Bytes> packet = ConsoleReceives(std::chrono::seconds(3));
        ASSERT_TRUE(packet.has_value());
        if ((*packet)[0] != 0) consoleGot.assign(packet->begin() + 4, packet->end());
      }
      EXPECT_EQ(consoleGot, typed);
      ConsoleSends(kHolder, {0, Engine().outboundSequence, static_cast<uint8_t>(typed.size()), 0});
      EXPECT_TRUE(WaitUntil([] { return Engine().outboundSequence == 0; }));
    }
  }
  Bytes written = Characters(8);
  const Bytes third = Characters(5, 0x10);
  written.insert(written.end(), third.begin(), third.end());
  EXPECT_EQ(HostReceived(), written);
}

TEST_F(SolEngineTest, AFailedAnswerIsTriedOncePerTickNotInALoop) {
  const Bytes packets[] = {DataPacket(9, Characters(3)), DataPacket(10, Characters(51))};
  for (const Bytes& packet : packets) {
    SCOPED_TRACE(static_cast<int>(packet[0]));
    SessionSendsFail(true);
    const uint32_t attempts = SendAttempts();
    const uint32_t ticks = _lx_TimeGet();
    ConsoleSends(kHolder, packet);
    ASSERT_TRUE(AttemptsPassed(attempts, 10));
    const uint32_t tried = SendAttempts() - attempts;
    const uint32_t elapsed = _lx_TimeGet() - ticks;
    // One try when the answer falls due, then one a tick: allow one more for a tick boundary in between.
    EXPECT_LE(tried, elapsed + 2) << "tries " << tried << " in " << elapsed << " ticks";
    SessionSendsFail(false);
    Bytes ignored;
    EXPECT_TRUE(AnswerNaming(packet[0], ignored).has_value());
  }
}

TEST_F(SolEngineTest, WhileTheHostIsOffConsolePacketsAreRefusedAsUnavailable) {
  SOLPowerChangeServiceFunc(kPowerStateChangeOff);
  ASSERT_TRUE(WaitUntil([] { return Engine().hostPoweredOff == 1; }));
  for (const uint8_t sequence : {3, 4}) {
    ConsoleSends(kHolder, DataPacket(sequence, Characters(5)));
    EXPECT_EQ(NextAnswer(), (Bytes{0, sequence, 0, 0x60}));
  }
  EXPECT_TRUE(HostReceived().empty());
}

TEST_F(SolEngineTest, SequenceNumbersRunOneToFifteenAndStartAgainAtOne) {
  auto sendAndAck = [](uint8_t character) {
    HostTypes({character});
    std::optional<Bytes> packet = ConsoleReceives();
    EXPECT_TRUE(packet.has_value());
    if (!packet || packet->size() != 5) return uint8_t{0};
    const uint8_t sequence = (*packet)[0];
    const uint32_t cleans = Cleans();
    ConsoleSends(kHolder, {0, sequence, 1, 0});
    EXPECT_TRUE(WaitUntil([cleans] { return Cleans() > cleans; }));
    return sequence;
  };
  Bytes sequences;
  for (uint8_t n = 0; n < 16; ++n) sequences.push_back(sendAndAck(static_cast<uint8_t>('a' + n)));
  Bytes expected(16);
  std::iota(expected.begin(), expected.begin() + 15, uint8_t{1});
  expected[15] = 1;
  EXPECT_EQ(sequences, expected);
  ASSERT_EQ(Deactivate(kHolder), 0);
  ASSERT_EQ(Activate(kHolder, 4), 0);
  EXPECT_EQ(sendAndAck('z'), 1);
}

TEST_F(SolEngineTest, WithoutARetryIntervalAPacketGoesOutAFixedNumberOfTimes) {
  G_au8PSSOLConfig.retryInterval = 0;
  // Each case: the retry count, and the copies that go out.
  const std::pair<uint8_t, size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& [retries, copies] : cases) {
    SCOPED_TRACE(static_cast<int>(retries));
    G_au8PSSOLConfig.retryCount = retries;
    const uint32_t cleans = Cleans();
    HostTypes(Characters(4, 0x70));
    ASSERT_TRUE(WaitUntil([cleans] { return Cleans() > cleans; }));
    size_t received = 0;
    while (const std::optional<Bytes> packet = ConsoleReceives(std::chrono::milliseconds(200))) {
      if (packet->size() == 8) ++received;
    }
    EXPECT_EQ(received, copies);
  }
}

}  // namespace
