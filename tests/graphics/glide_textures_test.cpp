// Glide textures: texel formats, sizes and exact texel values of the three
// converters, and the placement of textures in the board's texture memory.
#include <algorithm>

#include "glide_fixture.h"

namespace {

using test_support::GlideTest;
using test_support::SolidFrame;

// Each test sizes the board's texture memory, builds frames whose byte size is known, and checks
// the texture records and the host's download counters after every step. Loading a set converts
// its frames to texels in ordinary memory; only MakeGlideTextureResident gives them a unit and an
// address, so conversion and placement are tested apart.
class GlideTextureTest : public GlideTest {
 protected:
  // The board description is read when the driver starts, so it has to be filled in before Start.
  // The memory size applies to each unit, not to the board as a whole.
  void StartWithMemory(uint32_t units, uint32_t bytes) {
    boards[0].textureUnits = units;
    boards[0].textureMemoryBytes = bytes;
    Start();
    ASSERT_TRUE(SetGlideMode().Ok());
  }
  // A set of `count` opaque 64 x 128 frames: 0x4000 bytes of texture memory each.
  TextureSet* Quarters(uint32_t count) {
    gfxwriter::ImageSet images;
    // At detail shift 0 a frame takes 64 * 128 * 2 = 0x4000 bytes, as full alpha selects a 16-bit
    // format without averaging. The factor i gives every frame its own grey.
    for (uint32_t i = 0; i < count; ++i) images.Frames.push_back(SolidFrame(64, 128, 0xff000000u | (i * 0x111111u)));
    return LoadSet(images);
  }
  static uint16_t Texel(const DriverTexture* r, uint32_t i = 0) {
    return ReadU16(static_cast<const uint8_t*>(r->Glide.Texels) + i * 2);
  }
};

TEST_F(GlideTextureTest, FormatLevelsAspectAndSizeFollowTheFrame) {
  Start();
  gfxwriter::Palette opaque{};
  for (uint32_t& entry : opaque) entry = 0xff102030;
  gfxwriter::Palette oneTranslucent = opaque;
  // The format follows the whole palette, not the pixels: every pixel uses entry 3, yet this one
  // entry with alpha 0xfe is enough to select ARGB 4444.
  oneTranslucent[200] = 0xfe102030;  // used by no pixel
  const struct {
    uint32_t width, height, detail;
    bool paletted, translucentPalette;
    int32_t format, level, aspect;
    // Worked example for 32 x 128 at detail 1: the sides halve to 16 x 64, so the level is
    // log2(64) = 6, the aspect is -2 because the height is four times the width, and the size is
    // 16 * 64 * 2 = 2048 bytes.
    uint32_t bytes;
  } cases[] = {
      {64, 64, 0, true, false, host::GR_TEXFMT_RGB_565, 6, 0, 8192},
      {64, 64, 2, true, false, host::GR_TEXFMT_RGB_565, 4, 0, 512},
      {64, 64, 0, true, true, host::GR_TEXFMT_ARGB_4444, 6, 0, 8192},
      {128, 32, 0, false, false, host::GR_TEXFMT_RGB_565, 7, 2, 8192},
      {32, 128, 0, false, false, host::GR_TEXFMT_RGB_565, 7, -2, 8192},
      {32, 128, 1, false, false, host::GR_TEXFMT_RGB_565, 6, -2, 2048},
  };
  for (const auto& c : cases) {
    // Set before LoadSet, since the conversion uses the shift in force at that moment and stores
    // it in the record.
    SceneState.TextureDetailShift = c.detail;
    gfxwriter::ImageSet images;
    if (c.paletted) {
      images.Palettes.push_back(c.translucentPalette ? oneTranslucent : opaque);
      images.Frames.push_back(gfxwriter::Frame::Indexed(c.width, c.height, 0,
                                                        std::vector<uint8_t>(size_t(c.width) * c.height, 3)));
    } else {
      images.Frames.push_back(SolidFrame(c.width, c.height, 0xff808080));
    }
    const DriverTexture* r = Record(LoadSet(images));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Glide.Format, c.format) << c.width << "x" << c.height;
    EXPECT_EQ(r->Glide.LargestLevel, c.level);
    EXPECT_EQ(r->Glide.SmallestLevel, c.level);
    EXPECT_EQ(r->Glide.AspectRatio, c.aspect);
    EXPECT_EQ(GlideTextureBytes(r), c.bytes);
    EXPECT_EQ(r->DetailShift, c.detail);
    // Loaded but not yet placed: -1 means the texture is in no unit.
    EXPECT_EQ(r->GlideUnit, -1);
    EXPECT_NE(r->Glide.Texels, nullptr);
  }
}

TEST_F(GlideTextureTest, ConvertersPackAndAverageExactly) {
  Start();
  struct Case {
    uint32_t detail;
    uint32_t width, height;
    // Row by row from the top. In the 0xf777 case the translucent lower rows only force the alpha
    // format; the first texel averages the opaque upper block, giving alpha 0xf and 127 >> 4 = 7
    // per colour.
    std::vector<uint32_t> pixels;
    uint16_t texel;
  };
  const uint32_t K = 0xff000000, W = 0xffffffff, T = 0x80ffffff;
  const std::vector<Case> cases = {
      {0, 2, 1, {0xff123456, K}, uint16_t((0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3))},
      {1, 2, 2, {K, K, W, W}, 0x7bef},            // four values 0, 0, 255, 255 make 127
      {1, 2, 4, {K, K, W, W, T, T, T, T}, 0xf777},  // the same texel in the alpha format
      // Quarter size samples every second pixel of each 4 x 4 block only.
      {2, 4, 4, {W, K, W, K, K, K, K, K, W, K, W, K, K, K, K, K}, 0xffff},
      {2, 4, 4, {K, W, K, W, W, W, W, W, K, W, K, W, W, W, W, W}, 0x0000},
  };
  // For the averaged case 510 / 4 is cut to 127, which packs as 15, 31, 15, or 0x7bef. The two
  // quarter-size cases are inverses, so averaging all 16 pixels would fail both.
  for (const Case& c : cases) {
    SceneState.TextureDetailShift = c.detail;
    gfxwriter::ImageSet images;
    images.Frames.push_back(gfxwriter::Frame::Argb(c.width, c.height, c.pixels));
    const DriverTexture* r = Record(LoadSet(images));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Texel(r), c.texel) << "detail " << c.detail << " texel " << std::hex << Texel(r);
  }
}

TEST_F(GlideTextureTest, FullMemoryIsReusedLikeARingAndTheFirstTextureStays) {
  StartWithMemory(1, 0x10000);
  TextureSet* set = Quarters(6);
  // Three textures end at 0xc000, and the 0x4000 bytes left do not count as room for a fourth of
  // exactly that size. Placement therefore wraps to 0x4000, just past the first texture, and the
  // fourth, fifth and sixth replace the second, third and fourth.
  const uint32_t expected[6] = {0, 0x4000, 0x8000, 0x4000, 0x8000, 0x4000};
  for (uint32_t i = 0; i < 6; ++i) {
    // Checked straight after each placement, because a later one may evict this texture.
    MakeGlideTextureResident(Record(set, i));
    EXPECT_EQ(Record(set, i)->GlideUnit, 0) << i;
    EXPECT_EQ(Record(set, i)->GlideAddress, expected[i]) << i;
  }
  // The first, the fifth and the sixth are resident; the others were taken over.
  for (const uint32_t i : {1u, 2u, 3u}) EXPECT_EQ(Record(set, i)->GlideUnit, -1) << i;
  EXPECT_EQ(GlideResidentFirst, Record(set, 0));
  EXPECT_EQ(GlideResidentLast, Record(set, 5));
  const host::GlideTextureMemoryState memory = host::GlideTextureMemory();
  EXPECT_EQ(memory.downloads, 6u);
  EXPECT_EQ(memory.refusedDownloads, 0u);
  EXPECT_EQ(memory.bytesInUse, 3u * 0x4000);

  // The texture evicted earlier comes back from its kept texels without conversion.
  DriverTexture* again = Record(set, 1);
  const void* texels = again->Glide.Texels;
  MakeGlideTextureResident(again);
  EXPECT_NE(again->GlideUnit, -1);
  EXPECT_EQ(again->Glide.Texels, texels);
  EXPECT_EQ(host::GlideTextureMemory().downloads, 7u);
}

TEST_F(GlideTextureTest, SingleResidentTextureWithoutRoomGivesUp) {
  // The first texture leaves 0x2000 bytes, too few for the second. As the first is never evicted,
  // the second stays without a unit and nothing is downloaded for it.
  StartWithMemory(1, 0x6000);
  TextureSet* set = Quarters(2);
  MakeGlideTextureResident(Record(set, 0));
  MakeGlideTextureResident(Record(set, 1));
  EXPECT_EQ(Record(set, 0)->GlideAddress, 0u);
  EXPECT_EQ(Record(set, 1)->GlideUnit, -1);
  EXPECT_EQ(host::GlideTextureMemory().downloads, 1u);
}

TEST_F(GlideTextureTest, SecondUnitTakesWhatTheFirstCannotHoldAndReleaseUnlinks) {
  StartWithMemory(2, 0xc000);
  TextureSet* set = Quarters(5);
  for (uint32_t i = 0; i < 5; ++i) MakeGlideTextureResident(Record(set, i));
  // Two fit in each unit (room equal to the size is not enough); the fifth
  // takes the place after the first texture, across to the end of unit 0.
  const int32_t units[5] = {0, -1, 1, 1, 0};
  // The second entry is 0 although that texture once sat at 0x4000: eviction clears the address
  // along with the unit.
  const uint32_t addresses[5] = {0, 0, 0, 0x4000, 0x4000};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Record(set, i)->GlideUnit, units[i]) << i;
    EXPECT_EQ(Record(set, i)->GlideAddress, addresses[i]) << i;
  }
  // The newcomer is linked where the evicted texture stood, not at the end, so the list keeps the
  // order of units and addresses: first, fifth, third, fourth.
  EXPECT_EQ(Record(set, 4)->NextGlideResident, Record(set, 2));
  // Releasing differs from eviction: the texels are freed as well, and the neighbours in the list
  // are joined. Releasing the last entry also has to move GlideResidentLast back.
  ReleaseGlideTexture(Record(set, 2));
  EXPECT_EQ(Record(set, 4)->NextGlideResident, Record(set, 3));
  EXPECT_EQ(Record(set, 2)->Glide.Texels, nullptr);
  ReleaseGlideTexture(Record(set, 3));
  EXPECT_EQ(GlideResidentLast, Record(set, 4));
  EXPECT_EQ(Record(set, 4)->NextGlideResident, nullptr);
}

TEST_F(GlideTextureTest, UpdateConvertsAgainAndDownloadsOnlyResidentTextures) {
  StartWithMemory(1, 0x10000);
  TextureSet* set = Quarters(2);
  MakeGlideTextureResident(Record(set, 0));
  const uint32_t downloads = host::GlideTextureMemory().downloads;
  FrameView view;
  ASSERT_TRUE(LookupFrame(set->Gfx, 0, view));
  // Writes into the gfx block the set was prepared from, so the new colour reaches the texels only
  // if the update converts again. Four bytes are one ARGB pixel.
  std::fill_n(const_cast<uint8_t*>(view.Pixels), 4, 0xff);  // the first pixel white
  UpdateTextureFrameGlide(set, 0);
  // This frame was never made resident, so updating it must add no download.
  UpdateTextureFrameAlphaGlide(set, 1);
  EXPECT_EQ(Texel(Record(set, 0)), 0xffff);
  EXPECT_EQ(host::GlideTextureMemory().downloads, downloads + 1);
  // Only the update of the resident frame is counted; the first placement and the update of the
  // other frame leave the count alone.
  EXPECT_EQ(SceneState.SceneTextureUploadCount, 1u);
  UpdateTextureFrameGlide(set, 7);  // no such frame: nothing
}

}  // namespace
