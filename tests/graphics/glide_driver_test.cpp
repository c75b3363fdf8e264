// The Glide driver in the display driver: boards listed first with their
// modes, the library loaded for each mode set and unloaded at close, errors
// of the mode set, and switching between Glide and DirectDraw.
#include <cstdlib>
#include <string>

#include "glide_fixture.h"
#include "graphics/drivers/glide_triangles.h"
#include "graphics/primitive_list.h"
#include "host/ddraw.h"
#include "host/reference_rasterizer.h"
#include "platform/error_vectors.h"

namespace {

using test_support::GlideTest;
using test_support::SolidFrame;

// Keeps the low byte of each unit, which is enough for the ASCII names compared here.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += char(*text);
  return out;
}

TEST_F(GlideTest, ProbeListsTheBoardFirstWithOneModePerKnownAnswerRecord) {
  boards[0].hardware = "Board Hardware";
  boards[0].renderer = "Board Renderer";
  // Each record starts with a resolution code and a refresh code. Code 7 occurs twice with
  // different refresh rates and gives two 640 x 480 entries; 0xa is the one code that gets no
  // mode, so five records make four.
  boards[0].resolutions = {{7, 0, 2, 1}, {7, 7, 2, 1}, {8, 0, 2, 1}, {0xa, 0, 2, 1}, {0xc, 0, 2, 1}};
  Start();
  ASSERT_GE(DisplayDeviceCount, 2u);
  const DisplayDeviceEntry& board = DisplayDeviceList[0];
  EXPECT_EQ(ReadU32(board.Identity), 1u);
  EXPECT_EQ(ReadU32(board.Identity + 4), 0u);
  EXPECT_EQ(DeviceKindOf(board), DEVICE_KIND_GLIDE);
  EXPECT_EQ(Narrow(board.DisplayName), "Board Hardware");
  EXPECT_EQ(Narrow(board.Device3DName), "Board Renderer");
  const DisplayModeEntry expected[4] = {{640, 480, 16, 0}, {640, 480, 16, 0}, {800, 600, 16, 0}, {1024, 768, 16, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(DisplayModeList[i].Width, expected[i].Width) << i;
    EXPECT_EQ(DisplayModeList[i].Height, expected[i].Height) << i;
    EXPECT_EQ(DisplayModeList[i].BitsPerPixel, 16u);
    EXPECT_EQ(DisplayModeList[i].DeviceIndex, 0u);
  }
  // A different device at index 4 shows that the board has exactly four entries.
  EXPECT_NE(DisplayModeList[4].DeviceIndex, 0u);  // then the DirectDraw devices' modes
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);  // not kept loaded after the probe
}

TEST_F(GlideTest, MissingLibraryOrEntryFailsTheProbeWithTheLoadersError) {
  host::SetGlideBoardsForTest({});  // no board: the library is not installed
  // Imports are resolved and the probe is called directly, so that the test sees the probe's own
  // Status.
  ASSERT_TRUE(ResolveStaticImports().Ok());
  const Status missing = ProbeGlideBoards();
  EXPECT_EQ(missing.error, 0x11u);
  // The error parameter names what was missing: the library here, the single entry in the second
  // half.
  EXPECT_EQ(Narrow(ErrorParameterTexts[0]), "GLIDE3X");

  host::SetGlideBoardsForTest(boards);
  setenv("VOSTRAK_HOST_ABSENT", "GLIDE3X!_grTexNCCTable@4", 1);  // never called, still required
  // The host has to read the variable again after each change, both when it is set and when it is
  // removed.
  host::ReloadAbsentLibraries();
  const Status entry = ProbeGlideBoards();
  // The variable is removed before the checks, so a failing check can't leave it set for later
  // tests.
  unsetenv("VOSTRAK_HOST_ABSENT");
  host::ReloadAbsentLibraries();
  EXPECT_EQ(entry.error, 0x10u);
  EXPECT_EQ(Narrow(ErrorParameterTexts[0]), "_grTexNCCTable@4");
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
  // A failed probe must leave no pointer into a library that is no longer loaded.
  EXPECT_EQ(Glide.grGlideInit, nullptr);
}

TEST_F(GlideTest, ModeSetOpensTheWindowWithItsStateAndRoutines) {
  Start();
  ASSERT_TRUE(SetGlideMode().Ok());
  EXPECT_EQ(GlideOpen, 1u);
  EXPECT_EQ(CurrentDisplayDevice, 0);
  // Until a lock has told the real stride, the row length is just the width.
  EXPECT_EQ(BackBufferSurface.RowLength, 640u);
  EXPECT_EQ(BackBufferSurface.Height, 480u);
  EXPECT_EQ(BackBufferSurface.BytesPerPixel, 2u);
  EXPECT_EQ(BackBufferSurface.Pixels, nullptr);
  EXPECT_EQ(DisplaySurface, &BackBufferSurface);
  // Red at bit 11 and six bits of green make this the 565 layout.
  EXPECT_EQ(PixelChannelShifts[CHANNEL_RED], 11u);
  EXPECT_EQ(PixelChannelBits[CHANNEL_GREEN], 6u);
  EXPECT_EQ(GraphicsVectors.Present, PresentFrameGlide);
  EXPECT_EQ(GraphicsVectors.Capture, CaptureScreenGlide);
  EXPECT_EQ(GlideTmuCount, 2u);
  EXPECT_EQ(DisplayDeviceList[0].TextureUnits, 2u);
  EXPECT_EQ(GlideTexMaxAddress[1], boards[0].textureMemoryBytes);
  EXPECT_TRUE(host::GlideWindow().open);

  // The first lock gives the stride: 2048 bytes at 640 x 480.
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  // RowLength counts pixels, DisplayPitchBytes counts bytes: 2048 / 2 = 1024.
  EXPECT_EQ(BackBufferSurface.RowLength, 1024u);
  EXPECT_EQ(DisplayPitchBytes, 2048u);
  EXPECT_NE(BackBufferSurface.Pixels, nullptr);
  uint8_t* const pixels = BackBufferSurface.Pixels;
  EXPECT_TRUE(LockGlideFrameBuffer().Failed());  // a second lock fails and leaves the first
  EXPECT_EQ(BackBufferSurface.Pixels, pixels);
  GraphicsVectors.Unlock();
  EXPECT_EQ(BackBufferSurface.Pixels, nullptr);
  // One unlock brings the count back to 0, so the failed second lock must not have left its own
  // count behind.
  EXPECT_EQ(DisplayLock.load(), 0u);
}

TEST_F(GlideTest, ModeSetErrorsLeaveTheLibraryUnloaded) {
  Start();
  // The two refusals have different errors: 0x1a for a size Glide has no code for, 0x19 for a size
  // with a code that this board doesn't list.
  EXPECT_EQ(SetGlideMode(1152, 864).error, 0x1au);  // no Glide code for the size
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
  const Status absent = SetGlideMode(1600, 1200);  // a code, but the board offers no such mode
  EXPECT_EQ(absent.error, 0x19u);
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
  EXPECT_EQ(GlideOpen, 0u);
  EXPECT_EQ(Glide.grSstWinOpen, nullptr);
  ASSERT_TRUE(SetGlideMode().Ok());  // and the next one works

  // A failure of the next link closes everything again.
  const SetVideoModeRoutine previous = PreviousSetVideoMode;
  // A lambda without captures converts to the plain function pointer that the chain of mode set
  // routines uses.
  PreviousSetVideoMode = [](uint32_t, uint32_t, uint32_t, uint32_t) { return Failure(0x12); };
  EXPECT_EQ(SetGlideMode().error, 0x12u);
  // The real link goes back in before the remaining checks.
  PreviousSetVideoMode = previous;
  EXPECT_EQ(GlideOpen, 0u);
  // Unlike after a suspend, no device stays current, because the mode was never fully set.
  EXPECT_EQ(CurrentDisplayDevice, NO_DISPLAY_DEVICE);
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
  EXPECT_FALSE(host::GlideWindow().open);
}

TEST(GlideRefresh, HighestRateWinsAndUnknownCodesAreNeverChosen) {
  const struct {
    std::vector<uint32_t> codes;
    uint32_t chosen;
  } cases[] = {{{0, 3, 7}, 7}, {{6, 7}, 6}, {{9, 12}, host::GR_QUERY_ANY}, {{8, 9}, 8}, {{}, host::GR_QUERY_ANY}};
  for (const auto& c : cases) {
    std::vector<host::GrResolution> records;
    for (const uint32_t code : c.codes) records.push_back({7, code, 2, 1});
    EXPECT_EQ(PickGlideRefresh(records.data(), uint32_t(records.size())), c.chosen);
  }
}

TEST_F(GlideTest, FiftyModeSetsInARowEachLoadTheLibraryAfresh) {
  Start();
  // The host's counter may already include earlier opens, so only the difference is compared.
  const uint32_t opensBefore = host::GlideWindow().opens;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(SetGlideMode(i % 2 ? 800 : 640, i % 2 ? 600 : 480).Ok()) << i;
    // A count of 2 would mean that the previous mode's library was not unloaded before the next
    // load.
    ASSERT_EQ(host::LibraryLoadCount("GLIDE3X"), 1u) << i;
  }
  EXPECT_EQ(host::GlideWindow().opens, opensBefore + 50);
  // The last round is i = 49, which is odd and sets 800 x 600.
  EXPECT_EQ(ScreenWidth, 640u + 160u);
}

// Draws one textured opaque triangle of the first frame of `set` over the screen.
void DrawTextured(TextureSet* set, PrimitiveList* list) {
  // The reset lets the caller draw with the same list again in each round.
  ResetPrimitiveList();
  TriangleRecord* r = ReservePrimitive(list);
  ASSERT_NE(r, nullptr);
  std::memset(r, 0, sizeof *r);
  // Screen coordinates carry 12 fraction bits. The corners are (0, 0), (640, 0) and (0, 480), so
  // the triangle covers the upper left half of the screen, including the pixel (10, 10) that the
  // test reads.
  const int32_t xy[6] = {0, 0, 640 << 12, 0, 0, 480 << 12};
  for (int k = 0; k < 3; ++k) {
    r->Vertex[k].ScreenX = xy[2 * k];
    r->Vertex[k].ScreenY = xy[2 * k + 1];
    r->Vertex[k].CameraZ = 0x10000;
    // Opaque white leaves the texture's colour as it is, so the drawn pixel can be compared with
    // the texel colour.
    r->Vertex[k].Colour = 0xffffffff;
    r->Vertex[k].U = k == 1 ? 0x100000 : 0;
    r->Vertex[k].V = k == 2 ? 0x100000 : 0;
  }
  r->Flags = TRI_TEXTURED | TRI_SLOT_OPAQUE;
  r->Texture = &set->Entries()[0];
  SortDrawList(list, 0);
  ClearViewportGlide(0, 0, 640, 480);
  DrawTrianglesGlide(0, 0, 640, 480, list);
}

TEST_F(GlideTest, SwitchingToDirectDrawAndBackKeepsTexturesAndLeaksNoTextureMemory) {
  Start();
  ASSERT_TRUE(SetGlideMode().Ok());
  const Result<PrimitiveList*> list = CreatePrimitiveList(64);
  ASSERT_TRUE(list.Ok());
  gfxwriter::ImageSet images;
  images.Frames.push_back(SolidFrame(64, 64, 0xff40c080));
  TextureSet* set = LoadSet(images);
  DrawTextured(set, list.value);
  // The texels are copied out because the record's own buffer is gone after each switch to
  // DirectDraw.
  const std::vector<uint16_t> texels(static_cast<uint16_t*>(Record(set)->Glide.Texels),
                                     static_cast<uint16_t*>(Record(set)->Glide.Texels) + 64 * 64);
  // 64 x 64 texels of 2 bytes each are 8192 bytes.
  EXPECT_EQ(host::GlideTextureMemory().bytesInUse, 8192u);
  const uint16_t drawn = host::GlideBufferPixels(host::GR_BUFFER_BACKBUFFER)[10 * 640 + 10];
  EXPECT_EQ(drawn, host::PackReference565(0xff40c080));
  // This is measured after the first draw, and each round compares at the same point, so a buffer
  // lost in any switch would show up as less free memory.
  const uint32_t freeWithGlide = FreeArena();

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(GraphicsVectors.SetVideoMode(640, 480, 16, DirectDrawDevice()).Ok());
    EXPECT_EQ(GlideOpen, 0u);
    EXPECT_FALSE(host::GlideWindow().open);
    EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
    EXPECT_EQ(host::GlideTextureMemory().bytesInUse, 0u);
    EXPECT_EQ(Record(set)->Glide.Texels, nullptr);  // no texels outlive Glide

    ASSERT_TRUE(SetGlideMode().Ok());
    EXPECT_EQ(DisplayObjects.Primary3, nullptr);
    EXPECT_EQ(host::LiveSurfaceCount(), 0u);  // no DirectDraw surface outlives the switch
    ASSERT_NE(Record(set)->Glide.Texels, nullptr);
    // The texels are built again when Glide returns and must equal the first ones.
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), static_cast<uint16_t*>(Record(set)->Glide.Texels)));
    EXPECT_EQ(Record(set)->GlideUnit, -1);  // placed again on first use
    // Drawing is what puts the texture back into the board's memory, so the byte count is checked
    // only after it.
    DrawTextured(set, list.value);
    EXPECT_EQ(host::GlideTextureMemory().bytesInUse, 8192u) << round;
    EXPECT_EQ(host::GlideBufferPixels(host::GR_BUFFER_BACKBUFFER)[10 * 640 + 10], drawn);
    EXPECT_EQ(FreeArena(), freeWithGlide) << round;
  }
  FreePrimitiveList(list.value);
}

TEST_F(GlideTest, SuspendUnloadsTheLibraryAndNothingCallsIntoIt) {
  Start();
  ASSERT_TRUE(SetGlideMode().Ok());
  GraphicsVectors.Suspend();
  EXPECT_EQ(GlideOpen, 0u);
  EXPECT_EQ(host::LibraryLoadCount("GLIDE3X"), 0u);
  // The device has to survive the suspend, since ReapplyVideoMode below is given none and still
  // comes back to Glide.
  EXPECT_EQ(CurrentDisplayDevice, 0);  // still the board
  // Every slot is null now: any call into the library would crash here.
  EXPECT_TRUE(GraphicsVectors.Lock().Failed());
  // The failed lock must not stay counted.
  EXPECT_EQ(DisplayLock.load(), 0u);
  GraphicsVectors.Present(&BackBufferSurface);
  ClearViewportGlide(0, 0, 640, 480);
  const Result<PrimitiveList*> list = CreatePrimitiveList(16);
  ASSERT_TRUE(list.Ok());
  DrawTrianglesGlide(0, 0, 640, 480, list.value);
  const Result<GfxResource*> capture = GraphicsVectors.Capture(0, 0, 2, 2);
  // Capture still hands out a resource while suspended, and the caller has to free it as usual.
  ASSERT_TRUE(capture.Ok());
  IgnoreFailure(KernelVectors.MemoryVectors.Free(capture.value));
  FreePrimitiveList(list.value);
  // Activation sets the mode again.
  ASSERT_TRUE(ReapplyVideoMode().Ok());
  EXPECT_EQ(GlideOpen, 1u);
  // Locking works again, which shows that the library's entries were filled in anew.
  EXPECT_TRUE(GraphicsVectors.Lock().Ok());
  GraphicsVectors.Unlock();
}

}  // namespace
