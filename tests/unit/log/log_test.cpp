// Logging: what reaches standard output and what reaches the system log, read back from a socket bound
// where the C library sends it.
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kSystemLogPath = "/dev/log";

class SystemLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    socket_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSystemLogPath, sizeof address.sun_path - 1);
    unlink(kSystemLogPath);
    ASSERT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << "the tests bind " << kSystemLogPath << " and must run in their sandbox";
    timeval limit{.tv_sec = 5, .tv_usec = 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  // The next record, without the header the C library puts before the text.
  static std::string NextRecord(std::string* priority = nullptr) {
    char record[4096];
    const ssize_t length = recv(socket_, record, sizeof record, 0);
    if (length <= 0) return "<nothing>";
    std::string text(record, static_cast<size_t>(length));
    if (priority != nullptr) *priority = text.substr(0, text.find('>') + 1);
    const size_t body = text.find(": ");
    return body == std::string::npos ? text : text.substr(body + 2);
  }

  static inline int socket_ = -1;
};

TEST_F(SystemLog, MaskSelectsTheDestinations) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LogTrace(kLogSyslog, kLogError, "../../src/sdf/ipmi/CommonAPI.c", "QueueReceive", 1143,
                     LogFormat("queue %d stalled", 3)),
            kLogWritten);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::string priority;
  EXPECT_EQ(NextRecord(&priority), "../../src/sdf/ipmi/CommonAPI.c[1143] : QueueReceive() - queue 3 stalled");
  EXPECT_EQ(priority, "<142>");  // LOCAL1, INFO

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LogTrace(kLogStdout, kLogDebug, "f.c", "F", 1, LogFormat("to the console\n")), kLogWritten);
  EXPECT_EQ(LogTrace(0, kLogDebug, "f.c", "F", 2, LogFormat("nowhere\n")), kLogNoDestination);
  EXPECT_EQ(LogTrace(kLogBoth, kLogDebug, "f.c", "F", 3, LogFormat("both\n")), kLogWritten);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to the console\nboth\n");
  // Neither of the first two went to the system log: the next record there is the third.
  EXPECT_EQ(NextRecord(), "f.c[3] : F() - both\n");
}

TEST_F(SystemLog, ErrorTraceUsesItsOwnFormAndPriority) {
  EXPECT_EQ(BmcErrorTrace("PSInitialize", 212, LogFormat("bad mark %u", 7u)), 0u);
  std::string priority;
  EXPECT_EQ(NextRecord(&priority), "PSInitialize(212): bad mark 7");
  EXPECT_EQ(priority, "<139>");  // LOCAL1, ERR
}

TEST_F(SystemLog, ComposedRecordIsCutTo1023Characters) {
  const std::string text(1023, 'x');
  EXPECT_EQ(LogTrace(kLogSyslog, kLogInfo, "f.c", "F", 9, LogFormat("%s", text.c_str())), kLogWritten);
  const std::string composed = "f.c[9] : F() - " + text;
  EXPECT_EQ(NextRecord(), composed.substr(0, 1023));
}

TEST(LogFormat, CutsLongTextsTo1023Characters) {
  const std::string text(1500, 'y');
  char* message = LogFormat("%s", text.c_str());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message), text.substr(0, 1023));
  EXPECT_EQ(LogTrace(0, kLogInfo, "f.c", "F", 1, message), kLogNoDestination);  // frees it
  EXPECT_EQ(LogTrace(kLogStdout, kLogInfo, "f.c", "F", 1, nullptr), kLogWritten);
}

}  // namespace
