// The local IPC channel over its real socket: what a datagram becomes, what is answered and what is not,
// and the answers the channel makes itself when the request queue refuses. A client is a datagram socket
// bound to its own path; the dispatcher is not running, so queued requests wait for the tests to take them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "channel/framework.h"
#include "channel/ipc/ipc_channel.h"
#include "core/system_objects.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "support/queued_messages.h"
#include "support/system_init.h"

namespace {

constexpr uint8_t kIpcId = 6;
constexpr uint8_t kCmdGetDeviceId = 0x01;
constexpr uint8_t kTag = 0x5A;

// A client of the channel's socket.
class IpcClient {
 public:
  explicit IpcClient(const char* path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(path_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_, sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~IpcClient() {
    close(fd_);
    unlink(path_);
  }
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  void Send(const std::vector<uint8_t>& datagram) const {
    sockaddr_un server{};
    server.sun_family = AF_UNIX;
    std::strncpy(server.sun_path, kIpcSocketPath, sizeof server.sun_path - 1);
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  }
  // The channel writes its answer before its send operation returns, so an answer is there or not at all.
  std::optional<std::vector<uint8_t>> Answer() const {
    std::vector<uint8_t> datagram(512);
    const ssize_t size = recv(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (size < 0) return std::nullopt;
    datagram.resize(static_cast<size_t>(size));
    return datagram;
  }

 private:
  const char* path_;
  int fd_ = -1;
};

std::vector<uint8_t> Datagram(uint8_t tag, uint8_t netFnLun, uint8_t cmd, size_t dataBytes) {
  std::vector<uint8_t> datagram{tag, static_cast<uint8_t>(dataBytes + kIpcHeaderBytes), 0, netFnLun, cmd};
  for (size_t i = 0; i < dataBytes; ++i) datagram.push_back(static_cast<uint8_t>(i));
  return datagram;
}

// Answers a queued request as the dispatcher would: the response NetFn, completion code first.
void Answer(IPMIMsg request, std::initializer_list<uint8_t> data) {
  request.NetFnLUN |= 0x04;
  request.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), request.CmdData);
  EXPECT_EQ(IPMIIPCChannelSendMsg(kIpcId, 0, &request), 0u);
}

// What the start saw: the stale file it replaced, and the answer to a request before the system was up.
struct Start {
  bool staleReplaced = false;
  std::optional<std::vector<uint8_t>> answerBeforeInit;
};
Start g_start;

alignas(8) uint8_t g_initArea[64];

class IpcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Nothing here waits on the tick, so the tick loop is not started.
    RTOS_LogInit();
    _lx_ThreadInitialize();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_EQ(CreatIPMIMsgEvent(), 0);
    ASSERT_EQ(CreateIPMIMsgQueue(), 0);
    ASSERT_EQ(CreateRespMsgQueue(), 0);

    // A regular file left where the socket belongs.
    if (FILE* stale = std::fopen(kIpcSocketPath, "w")) std::fclose(stale);
    ASSERT_GT(CalacIPMIIPCMemSize(8), 0u);
    ASSERT_EQ(IPMIIPCChannelInit(), 0);
    struct stat info {};
    g_start.staleReplaced = stat(kIpcSocketPath, &info) == 0 && S_ISSOCK(info.st_mode);

    {
      IpcClient client("/tmp/ipc-early");
      client.Send(Datagram(kTag, kNetFnApp << 2, kCmdGetDeviceId, 0));
      IPMIIPCChannelReceiveMsg(kIpcId);
      g_start.answerBeforeInit = client.Answer();
    }
    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(g_initArea)), 0u);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new IpcEnvironment);

class IpcChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    while (TakeQueuedRequest()) {
    }
  }
  IpcClient client_{"/tmp/ipc-client"};
};

TEST_F(IpcChannelTest, StartBindsTheSocketAndAnswersFFhUntilTheSystemIsUp) {
  EXPECT_EQ(IPMIIPCChannelId(), kIpcId);
  EXPECT_TRUE(g_start.staleReplaced);
  ASSERT_TRUE(g_start.answerBeforeInit.has_value());
  EXPECT_EQ(*g_start.answerBeforeInit, (std::vector<uint8_t>{kTag, 6, 0, (kNetFnApp + 1) << 2, kCmdGetDeviceId, 0xFF}));
}

TEST_F(IpcChannelTest, RequestIsQueuedAsAdministratorAndItsAnswerGoesBack) {
  client_.Send(Datagram(kTag, kNetFnApp << 2 | 0x01, kCmdGetDeviceId, 2));
  IPMIIPCChannelReceiveMsg(kIpcId);
  const std::optional<IPMIMsg> request = TakeQueuedRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->SrcChn, MakeSessionLessChannelHandle(kIpcId));
  EXPECT_EQ(request->Priv, kPrivAdministrator);
  EXPECT_EQ(request->NetFnLUN, kNetFnApp << 2 | 0x01);
  EXPECT_EQ(request->CmdId, kCmdGetDeviceId);
  EXPECT_EQ(request->RsA, 0);
  EXPECT_EQ(request->RqA, 0);
  EXPECT_EQ(request->RqSeqLUN, 0);
  ASSERT_EQ(request->CmdDataLen, 2);
  EXPECT_EQ(request->CmdData[1], 1);
  EXPECT_EQ(request->ChnP1, uint32_t{kTag} << 8);
  ASSERT_NE(request->pChnP2, nullptr);
  EXPECT_FALSE(client_.Answer().has_value());

  Answer(*request, {0x00, 0x20, 0x01});
  EXPECT_EQ(client_.Answer(),
            (std::vector<uint8_t>{kTag, 8, 0, (kNetFnApp + 1) << 2 | 0x01, kCmdGetDeviceId, 0x00, 0x20, 0x01}));
}

struct SizeCase {
  size_t bytes;
  bool queued;
};

TEST_F(IpcChannelTest, DatagramSizesOutsideFiveTo250AreDroppedWithoutAnAnswer) {
  const SizeCase cases[] = {{0, false}, {4, false}, {5, true}, {250, true}, {251, false}, {300, false}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> datagram = Datagram(kTag, kNetFnApp << 2, kCmdGetDeviceId, c.bytes < 5 ? 0 : c.bytes - 5);
    datagram.resize(c.bytes);
    client_.Send(datagram);
    IPMIIPCChannelReceiveMsg(kIpcId);
    const std::optional<IPMIMsg> request = TakeQueuedRequest();
    ASSERT_EQ(request.has_value(), c.queued);
    EXPECT_FALSE(client_.Answer().has_value());
    if (!request) continue;
    EXPECT_EQ(request->CmdDataLen, c.bytes - kIpcHeaderBytes);
    // Answered with tag 1 so that its address block is given back without a datagram.
    IPMIMsg silent = *request;
    silent.ChnP1 = uint32_t{kIpcTagNoResponse} << 8;
    Answer(silent, {0x00});
    EXPECT_FALSE(client_.Answer().has_value());
  }
}

TEST_F(IpcChannelTest, ResponseDatagramIsNeitherQueuedNorAnswered) {
  client_.Send(Datagram(kTag, (kNetFnApp + 1) << 2, kCmdGetDeviceId, 1));
  IPMIIPCChannelReceiveMsg(kIpcId);
  EXPECT_FALSE(TakeQueuedRequest().has_value());
  EXPECT_FALSE(client_.Answer().has_value());
}

TEST_F(IpcChannelTest, TagOneIsExecutedWithoutAnAnswer) {
  client_.Send(Datagram(kIpcTagNoResponse, kNetFnApp << 2, kCmdGetDeviceId, 0));
  IPMIIPCChannelReceiveMsg(kIpcId);
  const std::optional<IPMIMsg> request = TakeQueuedRequest();
  ASSERT_TRUE(request.has_value());
  Answer(*request, {0x00});
  EXPECT_FALSE(client_.Answer().has_value());
}

TEST_F(IpcChannelTest, AnswerWithoutAnAddressGoesNowhere) {
  IPMIMsg made{};
  made.SrcChn = MakeSessionLessChannelHandle(kIpcId);
  made.NetFnLUN = (kNetFnApp + 1) << 2;
  made.CmdDataLen = 1;
  made.ChnP1 = uint32_t{kTag} << 8;
  EXPECT_EQ(IPMIIPCChannelSendMsg(kIpcId, 0, &made), 0u);
  EXPECT_FALSE(client_.Answer().has_value());
}

TEST_F(IpcChannelTest, FullQueueIsAnsweredBusyAtOnce) {
  IPMIMsg filler{};
  uint32_t queued = 0;
  while (IPMIMessageQueueAdd(&filler, kDispatchToTail) == kDispatchQueued) ++queued;
  ASSERT_EQ(queued, kIPMIMsgQueueSlots);
  client_.Send(Datagram(kTag, kNetFnApp << 2, kCmdGetDeviceId, 0));
  IPMIIPCChannelReceiveMsg(kIpcId);
  EXPECT_EQ(client_.Answer(), (std::vector<uint8_t>{kTag, 6, 0, (kNetFnApp + 1) << 2, kCmdGetDeviceId, kCcBusy}));
}

TEST_F(IpcChannelTest, RequesterIsNamedForTheAudit) {
  char out[kChannelUserIdBytes] = {};
  ASSERT_EQ(GetChannelUserID(MakeSessionLessChannelHandle(kIpcId), out), kChannelUserIdOk);
  EXPECT_STREQ(out, "IPMIVKCS");
}

}  // namespace
