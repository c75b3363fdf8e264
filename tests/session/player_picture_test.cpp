// Player pictures: "<name>.pcx" beside the program, decoded by the PCX module,
// taken only as a 64 x 64 paletted picture; anything else leaves the
// destination as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/code_modules.h"
#include "platform/pcx_picture.h"
#include "session/game_main.h"
#include "session/net/player_picture.h"
#include "support/start_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test runs in the start folder made by the base fixture, with the PCX decoder hooked up
// through the globals PcxModule and PcxDecoder. Tests lay a picture there with Write, then call
// LoadPlayerPicture by player name, so the name, the file lookup and the decoder are tested
// together.
class PlayerPictureTest : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    // Loaded once: the module pool is never given back.
    static CodeModule* const module = [] {
      std::ifstream in(VOSTRAK_GAME_DIR "/engine/pcx.fnc", std::ios::binary);
      const Bytes file((std::istreambuf_iterator<char>(in)), {});
      const Result<CodeModule*> loaded = LoadCodeModule(file.data(), uint32_t(file.size()));
      return file.empty() || loaded.Failed() ? nullptr : loaded.value;
    }();
    // The static keeps the outcome of the first try: a missing or refused module stays null for
    // the whole process and fails the set-up of every test here.
    ASSERT_NE(module, nullptr) << "the build lays engine/pcx.fnc into the game folder";
    const Result<CodeModuleEntry> decoder = GetCodeModuleFunction(PCX_EXPORT_DECODE, module);
    ASSERT_TRUE(decoder.Ok());
    PcxModule = module;
    PcxDecoder = decoder.value;
  }
  void TearDown() override {
    // The module itself stays loaded in the static of SetUp. Only the hooks are cleared, and the
    // next SetUp sets them again.
    PcxModule = nullptr;
    PcxDecoder = nullptr;
    StartFolderTest::TearDown();
  }

  void Write(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary, so the file is flushed and closed before Write returns and the
    // loader can read it at once.
    std::ofstream(folder_.Join(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
  }
};

// At 64 x 64 the largest sample is 63 * 3 + 63 = 252, so no pixel index wraps. Three planes make
// the true colour variant.
Bytes Picture(uint32_t width, uint32_t height, uint32_t planes = 1) {
  return test_support::WritePcxPicture({.width = width,
                                        .height = height,
                                        .planes = planes,
                                        .sample = [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(x * 3 + y); },
                                        .colour = [](uint32_t i) { return 0x102030u + i; }});
}

TEST_F(PlayerPictureTest, KeepsThePaletteBlueFirstAndThePixels) {
  Write("Hugo.pcx", Picture(64, 64));
  std::vector<uint8_t> picture(PLAYER_PICTURE_BYTES, 0xaa);
  ASSERT_TRUE(LoadPlayerPicture(picture.data(), u"Hugo").Ok());
  // Colour 0x10 2030+i: red 0x10, green 0x20, blue 0x30 + i.
  EXPECT_EQ(picture[0], 0x30);
  EXPECT_EQ(picture[1], 0x20);
  EXPECT_EQ(picture[2], 0x10);
  // 0x30 + 255 is 0x12f: the low byte 0x2f is the blue, and the carry goes into green, which is
  // not checked for this entry.
  EXPECT_EQ(picture[255 * 3], uint8_t(0x30 + 255));
  EXPECT_EQ(picture[PLAYER_PICTURE_PALETTE_BYTES + 0], 0);
  EXPECT_EQ(picture[PLAYER_PICTURE_PALETTE_BYTES + 5], 15);                // x 5, y 0
  EXPECT_EQ(picture[PLAYER_PICTURE_PALETTE_BYTES + 2 * 64 + 1], 3 + 2);    // x 1, y 2
  // The last pixel, x 63 and y 63, holds 252, which shows that the picture fills the buffer to its
  // end.
  EXPECT_EQ(picture[PLAYER_PICTURE_BYTES - 1], uint8_t(63 * 3 + 63));
}

TEST_F(PlayerPictureTest, TheSampleDataPicturesLoad) {
  std::filesystem::copy_file(VOSTRAK_GAME_DIR "/Hugo.pcx", folder_.Join("Hugo.pcx"));
  std::vector<uint8_t> picture(PLAYER_PICTURE_BYTES, 0);
  EXPECT_TRUE(LoadPlayerPicture(picture.data(), u"Hugo").Ok());
}

TEST_F(PlayerPictureTest, RefusesWhatIsNotA64By64PalettedPictureAndKeepsTheDestination) {
  Bytes cut = Picture(64, 64);
  // The 128-byte PCX header survives, but the 72 bytes behind it are far too few for 64 rows.
  cut.resize(200);
  Bytes header = Picture(64, 64);
  // A PCX file starts with the byte 0x0a, so zeroing it spoils the signature and leaves the rest
  // intact.
  header[0] = 0;
  const struct {
    const char* what;
    Bytes file;  // none: no file
  } cases[] = {
      {"missing", {}},
      {"63 wide", Picture(63, 64)},
      {"65 high", Picture(64, 65)},
      {"32 x 32", Picture(32, 32)},
      {"true colour", Picture(64, 64, 3)},
      {"cut short", cut},
      {"not a PCX", header},
      {"one byte", Bytes{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one file name, so the file of the case before must go first.
    std::filesystem::remove(folder_.Join("Anna.pcx"));
    if (!c.file.empty()) Write("Anna.pcx", c.file);
    std::vector<uint8_t> picture(PLAYER_PICTURE_BYTES, 0xaa);
    EXPECT_TRUE(LoadPlayerPicture(picture.data(), u"Anna").Failed());
    // Comparing the whole buffer also catches a loader that writes the palette and fails later.
    EXPECT_EQ(picture, std::vector<uint8_t>(PLAYER_PICTURE_BYTES, 0xaa));
  }
}

TEST_F(PlayerPictureTest, NamesLoseThePathCharacters) {
  const struct {
    const char16_t* name;
    const char16_t* file;
  } cases[] = {
      {u"Hugo", u"Hugo.pcx"},
      {u"..\\..\\etc/x", u"etcx.pcx"},
      {u"C:a*b?c<d>e\"f|g", u"Cabcdefg.pcx"},
      {u"...", u".pcx"},
      {u"1234567890123456789", u"1234567890123456789.pcx"},
  };
  for (const auto& c : cases) {
    char16_t out[PLAYER_NAME_UNITS + 8] = {};
    PlayerPictureFileName(c.name, out, uint32_t(std::size(out)));
    EXPECT_EQ(std::u16string(out), std::u16string(c.file));
  }
  // A name with nothing left never loads the file "pcx".
  Write(".pcx", Picture(64, 64));
  // "./." loses all its characters, and a valid ".pcx" lies ready. So the failure has to come from
  // the empty name and not from a missing file.
  std::vector<uint8_t> picture(PLAYER_PICTURE_BYTES, 0);
  EXPECT_TRUE(LoadPlayerPicture(picture.data(), u"./.").Failed());
}

}  // namespace
