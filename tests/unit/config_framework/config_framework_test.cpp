// The board's configuration framework, seen from two processes: this test and a helper started from the same
// program, which subscribes to events, offers functions and takes semaphores on request.
#include "platform/config_framework.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/framework_names.h"

// Exercises the configuration framework between two processes running the same program. Helper
// starts the second one with kHelperFlag in its environment, and the initializer of kIsHelper then
// runs RunHelper there instead of the tests. The tests raise cfw_ events as requests, HelperEvent
// acts on them and raises an event in reply, and EventLog keeps replies until Take removes them.
// The log is shared by all tests in the process, so an event nobody takes stays in it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
// Limits both the wait in Take and the time Slow can hold its thread.
constexpr auto kEventDeadline = 10s;
constexpr const char* kHelperFlag = "CFW_TEST_HELPER";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---- the helper process ----

std::mutex g_helperLock;
std::condition_variable g_helperWake;
// This flag and the next are guarded by g_helperLock and never go back to false, so once released,
// Slow returns at once.
bool g_helperQuit = false;
bool g_slowReleased = false;

uint32_t Echo(uint32_t* resultType, uint32_t inputLength, const void* input, void* output) {
  *resultType = 4;
  // Copies without knowing the output's size, so the caller must offer at least as much room as
  // its input.
  std::memcpy(output, input, inputLength);
  return 0;
}

uint32_t Slow(uint32_t* resultType, uint32_t, const void*, void*) {
  *resultType = 4;
  std::unique_lock lock(g_helperLock);
  // Waiting gives up the lock, which lets HelperEvent set the flag. The deadline ends the call
  // even if no release event comes.
  g_helperWake.wait_for(lock, kEventDeadline, [] { return g_slowReleased; });
  return 0;
}

// Runs in the helper for each subscribed event. When the helper raises an event of its own, value
// is the byte count of data, which is why cfw_ping can hand both on unchanged.
uint32_t HelperEvent(uint32_t, const char* name, uint32_t value, void* data) {
  const std::string event = name;
  if (event == "cfw_ping") {
    yvo_event_type_occurred(4, "cfw_pong", value, data);
  } else if (event == "int_cfw_shared") {
    uint32_t seen = 0;  // what this process's own copy says when the event arrives
    // A missing key is reported as text, so the test sees a wrong value instead of waiting out its
    // deadline.
    const std::string text = yvo_config_get_int("int_cfw_shared", &seen) ? std::to_string(seen) : "missing";
    yvo_event_type_occurred(4, "cfw_key_seen", text.size(), text.data());
  } else if (event == "cfw_take") {
    // Replies only on success; a failure shows in the test as an event that never comes.
    if (yvo_semaphore_set("cfw_lock") == 0) yvo_event_type_occurred(4, "cfw_taken", 0, nullptr);
  } else if (event == "cfw_give") {
    if (yvo_semaphore_release("cfw_lock") == 0) yvo_event_type_occurred(4, "cfw_given", 0, nullptr);
  } else if (event == "cfw_release_slow" || event == "cfw_quit") {
    // Setting the flag under the lock keeps a waiter from missing the wake-up between checking its
    // condition and going to sleep.
    const std::lock_guard lock(g_helperLock);
    (event == "cfw_quit" ? g_helperQuit : g_slowReleased) = true;
    g_helperWake.notify_all();
  }
  return 0;
}

// Everything is registered before cfw_ready is raised, because the test sends requests as soon as
// it has taken that event. Each setup step that fails has its own exit code.
int RunHelper() {
  if (yvo_init("cfw-helper", 0, 1) != 0) return 2;
  const char* names[] = {"cfw_ping", "int_cfw_shared", "cfw_take", "cfw_give", "cfw_release_slow", "cfw_quit"};
  if (yvo_event_callback_register(6, names, HelperEvent) != 0) return 3;
  if (yvo_function_register("cfw_echo", Echo) != 0 || yvo_function_register("cfw_slow", Slow) != 0) return 4;
  uint32_t preset = 0;
  // Reads the key right after start, so the ready text shows what this process loaded and not what
  // an event told it.
  const std::string ready = yvo_config_get_int("int_cfw_preset", &preset) ? std::to_string(preset) : "missing";
  yvo_event_type_occurred(4, "cfw_ready", ready.size(), ready.data());
  std::unique_lock lock(g_helperLock);
  // There is no deadline here: the helper lives until cfw_quit arrives or it is killed.
  g_helperWake.wait(lock, [] { return g_helperQuit; });
  // HelperEvent needs this lock, so holding it through yvo_end could block a callback still being
  // delivered.
  lock.unlock();
  yvo_end(0, 0);
  return 0;
}

// Runs before gtest when this program was started as the helper.
const bool kIsHelper = [] {
  // Must stay below the helper's globals, since objects in one source file are initialized in
  // order and RunHelper uses them. _exit leaves without running static destructors or exit
  // handlers.
  if (std::getenv(kHelperFlag) != nullptr) _exit(RunHelper());
  return false;
}();

// ---- the test side ----

class EventLog {
 public:
  // Created on first use, which the language makes thread-safe, so the callback thread and the
  // test may both get here first.
  static EventLog& Instance() {
    static EventLog log;
    return log;
  }
  // Copies value bytes from data, so value must be a byte count; null with 0 gives an empty
  // vector. Key events do not fit this and go through RecordKey.
  static uint32_t Record(uint32_t argument, const char* name, uint32_t value, void* data) {
    EventLog& log = Instance();
    const std::lock_guard lock(log.lock_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    log.events_.emplace(name, Event{argument, value, std::vector<uint8_t>(bytes, bytes + value)});
    log.wake_.notify_all();
    return 0;
  }
  struct Event {
    uint32_t argument;
    uint32_t value;
    std::vector<uint8_t> data;
  };
  // Takes the oldest event of that name, waiting for it within the deadline.
  std::optional<Event> Take(const std::string& name) {
    std::unique_lock lock(lock_);
    // Returns nothing after the deadline, so a lost event fails the test instead of hanging it.
    if (!wake_.wait_for(lock, kEventDeadline, [&] { return events_.count(name) > 0; })) return std::nullopt;
    const auto found = events_.find(name);
    // Copied before the erase, which destroys the stored element.
    Event event = found->second;
    events_.erase(found);
    return event;
  }
  // Does not wait, so a zero means something only after a later marker event has been taken.
  size_t Count(const std::string& name) {
    const std::lock_guard lock(lock_);
    return events_.count(name);
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<std::string, Event> events_;
};

// Key events carry the value as text; keep only the text, whatever the number.
uint32_t RecordKey(uint32_t argument, const char* name, uint32_t value, void* data) {
  // Reads up to the first zero byte, so the event's data must be terminated text. The cast below
  // is harmless because Record only reads the bytes.
  const std::string text = static_cast<const char*>(data);
  EventLog::Record(argument, name, static_cast<uint32_t>(text.size()), const_cast<char*>(text.data()));
  (void)value;
  return 0;
}

// Owns one helper process for the length of a test: the constructor returns once it is ready or
// the deadline has passed, and the destructor ends it unless Kill already has.
class Helper {
 public:
  Helper() {
    const char* subscribed[] = {"cfw_ready", "cfw_pong", "cfw_key_seen", "cfw_taken", "cfw_given"};
    // Subscribed before the spawn, or cfw_ready could be raised while nobody listens.
    EXPECT_EQ(yvo_event_callback_register(5, subscribed, EventLog::Record), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kHelperFlag) + "=1");
    std::vector<char*> envp;
    // The pointers are collected only after the last string is added, since a growing vector moves
    // its strings and would leave earlier pointers dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The link is resolved in the new process, which at that point still runs this same program.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    EXPECT_EQ(posix_spawn(&pid_, self, nullptr, nullptr, argv, envp.data()), 0);
    const auto ready = EventLog::Instance().Take("cfw_ready");
    EXPECT_TRUE(ready.has_value()) << "the helper never became ready";
    if (ready) readyText_.assign(ready->data.begin(), ready->data.end());
  }
  ~Helper() {
    if (pid_ <= 0) return;
    yvo_event_type_occurred(4, "cfw_quit", 0, nullptr);
    int status = 0;
    // Blocks until the helper has exited, so it cannot act on events meant for the next test's
    // helper.
    waitpid(pid_, &status, 0);
  }
  void Kill() {
    // This signal cannot be caught, so the helper gets no chance to give back a semaphore. Once
    // waitpid returns, the kernel has closed its files.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Tells the destructor that there is nothing left to stop.
    pid_ = 0;
  }
  const std::string& ReadyText() const { return readyText_; }

 private:
  pid_t pid_ = 0;
  std::string readyText_;
};

// Each value is compared only when its Ok flag is set; otherwise the getter's output must keep the
// filler it started with.
struct ParseCase {
  const char* text;
  bool intOk;
  uint32_t intValue;
  bool int64Ok;
  uint64_t int64Value;
  bool boolOk;
  uint8_t boolValue;
};

// A key holds text; each typed getter takes what it can parse and leaves its output alone otherwise.
TEST(ConfigKeys, TypedGettersParseStoredText) {
  // 4294967296 is one more than 32 bits can hold, so only the 64-bit getter takes it. "1" and "0"
  // satisfy all three getters, while "42" is a number but not a boolean.
  const ParseCase cases[] = {
      {"42", true, 42, true, 42, false, 0},    {"0x1F", true, 31, true, 31, false, 0},
      {"1", true, 1, true, 1, true, 1},        {"0", true, 0, true, 0, true, 0},
      {"true", false, 0, false, 0, true, 1},   {"false", false, 0, false, 0, true, 0},
      {"-1", false, 0, false, 0, false, 0},    {"4294967296", false, 0, true, 4294967296ull, false, 0},
      {"12abc", false, 0, false, 0, false, 0}, {"", false, 0, false, 0, false, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(yvo_config_set_str("str_cfw_parse", c.text, 1), 1);
    uint32_t asInt = 0xDEADBEEF;
    uint64_t asInt64 = 0xDEADBEEF;
    uint8_t asBool = 0xAA;
    EXPECT_EQ(yvo_config_get_int("str_cfw_parse", &asInt) != 0, c.intOk);
    EXPECT_EQ(asInt, c.intOk ? c.intValue : 0xDEADBEEF);
    EXPECT_EQ(yvo_config_get_int64("str_cfw_parse", &asInt64) != 0, c.int64Ok);
    EXPECT_EQ(asInt64, c.int64Ok ? c.int64Value : 0xDEADBEEF);
    EXPECT_EQ(yvo_config_get_bool("str_cfw_parse", &asBool) != 0, c.boolOk);
    EXPECT_EQ(asBool, c.boolOk ? c.boolValue : 0xAA);
  }
}

TEST(ConfigKeys, SettersAnswerOneAndValuesReadBack) {
  // Above 2147483647, so a signed 32-bit conversion on the way would spoil it.
  EXPECT_EQ(yvo_config_set_int("int_cfw_a", 4000000000u, 1), 1);
  EXPECT_EQ(yvo_config_set_bool("bool_cfw_b", 7, 1), 1);
  uint32_t number = 0;
  uint8_t flag = 0;
  EXPECT_NE(yvo_config_get_int("int_cfw_a", &number), 0);
  EXPECT_EQ(number, 4000000000u);
  EXPECT_NE(yvo_config_get_bool("bool_cfw_b", &flag), 0);
  // The 7 written above reads back as 1: a boolean is normalized, not kept as given.
  EXPECT_EQ(flag, 1);

  uint32_t untouched = 5;
  EXPECT_EQ(yvo_config_get_int("int_cfw_never_set", &untouched), 0);
  EXPECT_EQ(untouched, 5u);
  EXPECT_EQ(yvo_config_set_int(nullptr, 1, 1), 0);
  EXPECT_EQ(yvo_config_set_int("", 1, 1), 0);
}

TEST(ConfigKeys, StringsAreCutToTheBufferAndTerminated) {
  ASSERT_EQ(yvo_config_set_str("str_cfw_name", "reference-board", 1), 1);
  // Room for four characters and the terminator, so "reference-board" becomes "refe". The filler
  // makes a missing terminator visible.
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_NE(yvo_config_get_str("str_cfw_name", small, sizeof small), 0);
  EXPECT_STREQ(small, "refe");
  char none[1] = {'x'};
  // With size 0 there is no room even for a terminator, so the call fails and the byte stays as it
  // was.
  EXPECT_EQ(yvo_config_get_str("str_cfw_name", none, 0), 0);
  EXPECT_EQ(none[0], 'x');
}

// Keys that look like SQL are only data.
TEST(ConfigKeys, KeysAndValuesAreBoundNotSpliced) {
  // Spliced into a statement, the quote would end the literal and the rest would run as SQL. The
  // second write then shows that the table is still there.
  const char* key = "x'); DROP TABLE config; --";
  ASSERT_EQ(yvo_config_set_str(key, "it's \"quoted\"", 1), 1);
  ASSERT_EQ(yvo_config_set_int("int_cfw_after", 9, 1), 1);
  char text[32] = {};
  EXPECT_NE(yvo_config_get_str(key, text, sizeof text), 0);
  EXPECT_STREQ(text, "it's \"quoted\"");
}

TEST(ConfigKeys, WritesReachTheFileAndNewProcessesLoadThem) {
  ASSERT_EQ(yvo_config_set_int("int_cfw_preset", 1234, 1), 1);
  sqlite3* db = nullptr;
  // Reads the file through a separate connection, past any copy the framework holds in memory.
  ASSERT_EQ(sqlite3_open_v2(framework::kStorePath, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM config WHERE key = 'int_cfw_preset'", -1, &query, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  // The text belongs to the statement, so it is compared before sqlite3_finalize.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), "1234");
  sqlite3_finalize(query);
  sqlite3_close(db);

  // Started after the write, so the value it reports must have been loaded from the store.
  const Helper helper;
  EXPECT_EQ(helper.ReadyText(), "1234");
}

TEST(ConfigEvents, SettingAKeyRaisesItsEventWithTheValue) {
  const char* names[] = {"bool_cfw_kcs_enabled"};
  ASSERT_EQ(yvo_event_callback_register(1, names, RecordKey), 0);
  ASSERT_EQ(yvo_config_set_bool("bool_cfw_kcs_enabled", 0, 1), 1);
  const auto event = EventLog::Instance().Take("bool_cfw_kcs_enabled");
  ASSERT_TRUE(event.has_value());
  // The boolean travels as text: false arrives as the single character "0".
  EXPECT_EQ(event->data, Bytes("0"));
}

// Atomic because the callbacks count on the delivery thread while the test reads.
std::atomic<int> g_firstCalls{0};
std::atomic<int> g_secondCalls{0};
uint32_t First(uint32_t, const char*, uint32_t, void*) { return static_cast<uint32_t>(++g_firstCalls); }
uint32_t Second(uint32_t, const char*, uint32_t, void*) { return static_cast<uint32_t>(++g_secondCalls); }

// The glue hands its whole list again whenever a handler is added; that must not multiply deliveries.
TEST(ConfigEvents, RegisteringAgainReplacesTheCallback) {
  const char* names[] = {"cfw_repeat", "cfw_marker"};
  ASSERT_EQ(yvo_event_callback_register(1, names, First), 0);
  ASSERT_EQ(yvo_event_callback_register(1, names, First), 0);
  ASSERT_EQ(yvo_event_callback_register(1, names, Second), 0);
  // Registers only the marker, leaving the callback for cfw_repeat as it is.
  ASSERT_EQ(yvo_event_callback_register(1, &names[1], EventLog::Record), 0);
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_repeat", 0, nullptr), 0);
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_marker", 0, nullptr), 0);
  // Events are delivered in order on one thread: once the marker is in, the first event was handled.
  ASSERT_TRUE(EventLog::Instance().Take("cfw_marker").has_value());
  EXPECT_EQ(g_firstCalls.load(), 0);
  // Exactly one: 2 or more would mean that registrations pile up.
  EXPECT_EQ(g_secondCalls.load(), 1);
}

TEST(ConfigEvents, AQuietWriteStoresWithoutAnEvent) {
  const char* names[] = {"int_cfw_quiet", "cfw_marker"};
  ASSERT_EQ(yvo_event_callback_register(2, names, EventLog::Record), 0);
  // The last argument, 0, is what keeps the write quiet; the tests that expect an event pass 1.
  ASSERT_EQ(yvo_config_set_int("int_cfw_quiet", 3, 0), 1);
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_marker", 0, nullptr), 0);
  ASSERT_TRUE(EventLog::Instance().Take("cfw_marker").has_value());
  // The marker was raised after the write, and delivery is in order, so an event from the write
  // would be in the log by now.
  EXPECT_EQ(EventLog::Instance().Count("int_cfw_quiet"), 0u);
  uint32_t value = 0;
  EXPECT_NE(yvo_config_get_int("int_cfw_quiet", &value), 0);
  EXPECT_EQ(value, 3u);
}

TEST(ConfigAcrossProcesses, EventsCarryTheirDataBothWays) {
  const Helper helper;
  std::vector<uint8_t> data(200);
  // Starts with a zero byte and passes through values that are not text, so a payload handled as a
  // string would be cut. The product wraps at 256: index 37 gives 259, stored as 3.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_ping", data.size(), data.data()), 0);
  const auto pong = EventLog::Instance().Take("cfw_pong");
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->argument, 4u);
  EXPECT_EQ(pong->data, data);
}

// The other process answers from its RAM copy, which must already hold the new value when the event comes.
TEST(ConfigAcrossProcesses, AnotherProcessSeesTheNewValueWithTheEvent) {
  const Helper helper;
  // Two rounds, so a stale copy is caught: in the second, a helper still holding 77 would fail the
  // comparison.
  for (const uint32_t value : {77u, 78u}) {
    ASSERT_EQ(yvo_config_set_int("int_cfw_shared", value, 1), 1);
    const auto seen = EventLog::Instance().Take("cfw_key_seen");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->data, Bytes(std::to_string(value)));
  }
}

TEST(ConfigAcrossProcesses, RemoteFunctionsAnswerOrTimeOut) {
  const Helper helper;
  const char input[] = "status of the host";
  char output[sizeof input] = {};
  // The size of input includes its terminator, so the echoed bytes can be compared as a string.
  EXPECT_EQ(yvo_function_execute_with_timeout_setting("cfw_echo", sizeof input, input, sizeof output, output, 5000), 0);
  EXPECT_STREQ(output, input);

  // Slow is still waiting for its release when this limit runs out. The next two calls fail for
  // other reasons: nobody offers the name, or it contains a path.
  EXPECT_LT(yvo_function_execute_with_timeout_setting("cfw_slow", 0, nullptr, 0, nullptr, 200), 0);
  EXPECT_LT(yvo_function_execute_with_timeout_setting("cfw_absent", 0, nullptr, 0, nullptr, 200), 0);
  EXPECT_LT(yvo_function_execute_with_timeout_setting("../cfw_echo", 0, nullptr, 0, nullptr, 200), 0);
  // The function that timed out still holds a thread there; the next call is served all the same.
  std::memset(output, 0, sizeof output);
  EXPECT_EQ(yvo_function_execute_with_timeout_setting("cfw_echo", sizeof input, input, sizeof output, output, 5000), 0);
  EXPECT_STREQ(output, input);
  // Lets the waiting call finish before the helper is told to quit.
  yvo_event_type_occurred(4, "cfw_release_slow", 0, nullptr);

  EXPECT_LT(yvo_function_register("cfw_echo", Echo), 0) << "a name offered by a live process is taken";
  EXPECT_LT(yvo_function_register("a/b", Echo), 0);
}

// Tries the lock through a descriptor of its own, since flock treats separate opens as rivals even
// within one process. A missing file counts as not held, and closing the descriptor drops a lock
// the attempt did get.
bool HeldElsewhere(const char* name) {
  const int fd = open(framework::SemaphorePath(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

TEST(ConfigAcrossProcesses, NamedSemaphoresExcludeAndSurviveACrashedHolder) {
  Helper helper;
  // Each request is followed by a wait for its reply, so the lock is probed only once the helper
  // has acted.
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_take", 0, nullptr), 0);
  ASSERT_TRUE(EventLog::Instance().Take("cfw_taken").has_value());
  EXPECT_TRUE(HeldElsewhere("cfw_lock"));
  ASSERT_NE(yvo_event_type_occurred(4, "cfw_give", 0, nullptr), 0);
  ASSERT_TRUE(EventLog::Instance().Take("cfw_given").has_value());
  EXPECT_FALSE(HeldElsewhere("cfw_lock"));

  EXPECT_EQ(yvo_semaphore_set("cfw_lock"), 0);
  EXPECT_EQ(yvo_semaphore_release("cfw_lock"), 0);
  EXPECT_EQ(yvo_semaphore_release("cfw_lock"), -1) << "giving back what is not held";
  EXPECT_EQ(yvo_semaphore_set("../etc/passwd"), -1);

  ASSERT_NE(yvo_event_type_occurred(4, "cfw_take", 0, nullptr), 0);
  ASSERT_TRUE(EventLog::Instance().Take("cfw_taken").has_value());
  // The helper dies while holding the lock. The kernel drops it with the process's last
  // descriptor, so the next yvo_semaphore_set succeeds instead of waiting for a holder that is
  // gone.
  helper.Kill();
  EXPECT_EQ(yvo_semaphore_set("cfw_lock"), 0);
  EXPECT_EQ(yvo_semaphore_release("cfw_lock"), 0);
}

}  // namespace
