// Start-up: the screenshot number (the lowest free "screenNN.pcx" from 00, or
// 00 again when all hundred are taken) and the volumes of the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/scene.h"
#include "gui/window_records.h"
#include "platform/bytes.h"
#include "platform/settings.h"
#include "resources/movie_player.h"
#include "session/game_main.h"
#include "world/world_sound.h"
#include "support/start_folder.h"

namespace {

class ScreenshotNameTest : public test_support::StartFolderTest {
 protected:
  // The name is a global that the search rewrites in place, so a result left by an earlier test
  // would carry over. Each test therefore starts it at 00, and sizeof brings the terminator along:
  // 13 units for the 12 characters.
  void SetUp() override {
    StartFolderTest::SetUp();
    std::memcpy(ScreenshotName, u"screen00.pcx", sizeof(u"screen00.pcx"));
  }
  // Takes the half-open range first to end, so Take(20, 21) writes screen20.pcx alone. The tens
  // digit is a single character, hence end may be at most 100.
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
  // Leaves 19 as a gap between 18 and 20: the search has to stop at the first hole, not go on
  // behind the highest number.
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

namespace {

class VolumeSettingsTest : public test_support::StartFolderTest {
 protected:
  // The order matters: the file must exist before it is loaded, and the volumes are taken from the
  // loaded settings.
  void Settings(uint32_t soundSwitches) {
    std::string block(0x100, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    WriteU32(bytes + 0x20, soundSwitches);
    WriteU32(bytes + 0x24, 0x4000);
    WriteU32(bytes + 0x28, 0x3000);
    WriteU32(bytes + 0x4c, 0x2000);
    WriteU32(bytes + 0x34, 0x20000);
    folder_.Write("vostrak.dat", block);
    LoadSettingsFile();
    TakeVolumeSettings();
  }
};

TEST_F(VolumeSettingsTest, SoundSwitchedOffSilencesEveryVolume) {
  Settings(0x5);  // sound on, channels swapped
  EXPECT_EQ(WorldSoundVolume, 0x4000u);
  EXPECT_EQ(WindowStyle.ClickVolume, 0x4000u);
  EXPECT_EQ(MovieVolume.load(), 0x3000u);
  EXPECT_EQ(VideoMessageVolume, 0x2000u);
  EXPECT_EQ(SwapStereoChannels, 0xffffffffu);
  EXPECT_EQ(SceneState.LodDistance, 0x20000);
  // The file still holds the same non-zero volumes, so the zeros below come from the cleared
  // lowest bit.
  Settings(0x2);  // sound off, music on
  EXPECT_EQ(WorldSoundVolume, 0u);
  EXPECT_EQ(WindowStyle.ClickVolume, 0u);
  EXPECT_EQ(MovieVolume.load(), 0u);
  EXPECT_EQ(VideoMessageVolume, 0u);
  EXPECT_EQ(SwapStereoChannels, 0u);
}

}  // namespace
