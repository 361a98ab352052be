// The platform family: named by YOR_FAMILY, read again at every call.
#include "core/platform_family.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PlatformFamilyTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("YOR_FAMILY"); }
};

TEST_F(PlatformFamilyTest, AnAbsentVariableIsUnsetAndAnUnknownOrEmptyValueIsOther) {
  unsetenv("YOR_FAMILY");
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kUnset);
  setenv("YOR_FAMILY", "", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kOther);
  setenv("YOR_FAMILY", "kelvanes", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kOther);
}

TEST_F(PlatformFamilyTest, EachNameIsItsFamilyAndAChangeIsSeenAtTheNextCall) {
  setenv("YOR_FAMILY", "tesk", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kTesk);
  setenv("YOR_FAMILY", "kelvane", 1);
  EXPECT_TRUE(PlatformFamilyIs(PlatformFamily::kKelvane));
  setenv("YOR_FAMILY", "moj", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kMoj);
  setenv("YOR_FAMILY", "corvale", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kCorvale);
  setenv("YOR_FAMILY", "dustmere", 1);
  EXPECT_EQ(CurrentPlatformFamily(), PlatformFamily::kDustmere);
}

}  // namespace
