// The menu sounds are numbered from 01 up to the first missing file.
#include <gtest/gtest.h>

#include "support/start_folder.h"
#include "ui/frontend/front_end.h"

namespace {

class MenuSoundsTest : public test_support::StartFolderTest {
 protected:
  void TearDown() override {
    FreeMenuSounds();
    StartFolderTest::TearDown();
  }
};

TEST_F(MenuSoundsTest, TheListEndsAtTheFirstMissingNumber) {
  for (const char* name : {"menue01", "menue02", "menue03", "menue04", "menue05", "menue07"})
    folder_.Write(std::string("sound/") + name + ".sam", "sample");
  ASSERT_TRUE(LoadMenuSounds().Ok());
  EXPECT_EQ(MenuSoundCount(), 5u);
  FreeMenuSounds();
  EXPECT_EQ(MenuSoundCount(), 0u);
  ASSERT_TRUE(LoadMenuSounds().Ok());  // the next opening loads them again
  EXPECT_EQ(MenuSoundCount(), 5u);
}

TEST_F(MenuSoundsTest, WithoutTheFirstFileThereAreNone) {
  folder_.Write("sound/menue02.sam", "sample");
  ASSERT_TRUE(LoadMenuSounds().Ok());
  EXPECT_EQ(MenuSoundCount(), 0u);
}

}  // namespace
