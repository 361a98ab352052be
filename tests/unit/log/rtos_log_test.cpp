// The thread list file: truncated at start, appended to line by line, bounded, and fatal when it cannot
// be written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ipmistack/os.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ThreadListFile, StartTruncatesAndEachSaveAppends) {
  SaveLogFile(kLxThreadListFile, "left from an earlier run\n");
  RTOS_LogInit();
  EXPECT_EQ(ReadAll(kLxThreadListFile), "");
  EXPECT_EQ(hCM_Error, stdout);
  EXPECT_EQ(hCM_Warning, stdout);
  EXPECT_EQ(hCM_LogFile, stdout);
  SaveLogFile(kLxThreadListFile, "Name: %s, pid:%ld\n", "IPMIMsgDisp", 1234L);
  SaveLogFile(kLxThreadListFile, "Name: %s, pid:%ld returning!\n", "IPMIMsgDisp", 1234L);
  EXPECT_EQ(ReadAll(kLxThreadListFile), "Name: IPMIMsgDisp, pid:1234\nName: IPMIMsgDisp, pid:1234 returning!\n");
}

TEST(ThreadListFile, ALineIsBoundedByItsBuffer) {
  const char* path = "/tmp/bounded.lst";
  InitLogFile(path);
  const std::string name(2000, 'n');
  SaveLogFile(path, "Name: %s\n", name.c_str());
  EXPECT_EQ(ReadAll(path), ("Name: " + name).substr(0, kLxLogLineBytes - 1));
}

TEST(ThreadListFileDeathTest, AnUnwritableFileEndsTheProcess) {
  EXPECT_EXIT(SaveLogFile("/no/such/folder/list", "x"), ::testing::ExitedWithCode(1), "/no/such/folder/list");
  EXPECT_EXIT(InitLogFile("/no/such/folder/list"), ::testing::ExitedWithCode(1), "No such file or directory");
}

}  // namespace
