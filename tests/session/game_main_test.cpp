// The start-up's screenshot number: the lowest free "screenNN.pcx" from 00,
// or 00 again when all hundred are taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/game_main.h"
#include "support/start_folder.h"

namespace {

class ScreenshotNameTest : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    std::memcpy(ScreenshotName, u"screen00.pcx", sizeof(u"screen00.pcx"));
  }
  void Take(uint32_t first, uint32_t end) {
    for (uint32_t n = first; n < end; ++n)
      folder_.Write("screen" + std::string(1, char('0' + n / 10)) + char('0' + n % 10) + ".pcx", "x");
  }
  static std::u16string Name() { return ScreenshotName; }
};

TEST_F(ScreenshotNameTest, TheLowestFreeNumberFromZero) {
  FindFreeScreenshotName();
  EXPECT_EQ(Name(), u"screen00.pcx");
  Take(0, 5);
  FindFreeScreenshotName();
  EXPECT_EQ(Name(), u"screen05.pcx");
  Take(5, 19);
  Take(20, 21);
  std::memcpy(ScreenshotName, u"screen00.pcx", sizeof(u"screen00.pcx"));
  FindFreeScreenshotName();
  EXPECT_EQ(Name(), u"screen19.pcx");  // past 09 the tens digit moves on
}

TEST_F(ScreenshotNameTest, AllHundredTakenStartsAgainAtZero) {
  Take(0, 100);
  FindFreeScreenshotName();
  EXPECT_EQ(Name(), u"screen00.pcx");
}

}  // namespace
