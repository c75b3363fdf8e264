/*
 * Drives the DirectDraw driver and the mouse cursor against the host's simulated display, and
 * checks what reaches the screen. A test sets a mode through GraphicsVectors, writes a position
 * pattern into the locked back buffer, presents it, and reads the shown frame back from the host.
 * The back buffer, the cursor state and DisplayLock are globals shared by driver, cursor and
 * tests, so the fixture resets them around each test. Pixels can be reached only between Lock and
 * Unlock, and a nonzero DisplayLock keeps presenting and cursor redraws off the surfaces.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/drivers/directdraw_driver.h"
#include "graphics/drivers/presentation.h"
#include "graphics/mouse_cursor.h"
#include "graphics_fixture.h"
#include "host/dinput.h"
#include "platform/error_vectors.h"
#include "platform/libraries.h"
#include "platform/mouse_input.h"
#include "platform/program_entry.h"

namespace {

using test_support::GraphicsTest;

constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kCursorSize = 4;

// The DirectDraw driver on the host's display, with the cursor hook in front
// of it and a 4 x 4 white cursor (pressed: red) whose hotspot is 1, 1.
class DisplayDriverTest : public GraphicsTest {
 protected:
  // The order matters: imports are resolved before the driver starts, and the cursor hook goes in
  // last, over the routines the driver installed. The tests' later mode sets then pass through the
  // hook, which creates the cursor's save surfaces.
  void SetUp() override {
    GraphicsTest::SetUp();
    ResetDisplayDriver();
    ResetMouseInput();
    ResetMouseCursor();
    // Just a distinct non-null handle; there is no window behind it.
    MainWindow = reinterpret_cast<host::HWND>(&fakeWindow_);
    ASSERT_TRUE(ResolveStaticImports().Ok());
    ASSERT_TRUE(InitDisplayDriver().Ok());
    gfxwriter::ImageSet set;
    set.Frames.push_back(gfxwriter::Frame::Argb(kCursorSize, kCursorSize,
                                                std::vector<uint32_t>(kCursorSize * kCursorSize, kWhite)));
    set.Frames.push_back(gfxwriter::Frame::Argb(kCursorSize, kCursorSize,
                                                std::vector<uint32_t>(kCursorSize * kCursorSize, 0xffff0000)));
    cursorImages_ = gfxwriter::WriteGfx(set);
    // The first two fields are the hotspot: 1, 1 for shape 0 and 0, 0 for shape 1.
    shapes_ = {{1, 1, 0, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 0, 1, 0, 0}};
    // The cursor globals point into this fixture's vectors, so these must not be changed or freed
    // before TearDown resets the cursor.
    CursorImageSet = AsGfx(cursorImages_);
    CursorShapeTable = shapes_.data();
    CursorCount = uint32_t(shapes_.size());
    CursorMaxWidth = CursorMaxHeight = kCursorSize;
    InstallCursorModeHook();
  }
  // The driver is shut down while its library is still loaded, since releasing DirectDraw objects
  // calls into it.
  void TearDown() override {
    ShutdownDisplayDriver();
    ResetDisplayDriver();
    ResetMouseInput();
    ResetMouseCursor();
    FreeAllLibraries();
    MainWindow = nullptr;
    GraphicsTest::TearDown();
  }

  // A failed assertion here returns from this helper only, and the test that called it goes on.
  void SetMode(uint32_t width, uint32_t height, uint32_t bits) {
    ASSERT_TRUE(GraphicsVectors.SetVideoMode(width, height, bits, 0).Ok());
  }
  // Fills the back buffer with a pattern of the pixel's own position.
  uint32_t PatternPixel(uint32_t x, uint32_t y) const {
    // In a 640 x 480 mode no pattern pixel is white: the 16-bit values stay below 10702 and the
    // 32-bit colours below 0x280000. White on the screen therefore means the cursor. The added
    // bits keep pixel (0, 0) from being zero.
    return BackBufferSurface.BytesPerPixel == 2 ? ((x * 7 + y * 13) & 0xffff) | 1 : (x << 12 | y) | 0x01000000u;
  }
  void FillPattern() {
    ASSERT_TRUE(GraphicsVectors.Lock().Ok());
    for (uint32_t y = 0; y < ScreenHeight; ++y)
      for (uint32_t x = 0; x < ScreenWidth; ++x) SetPixel(x, y, PatternPixel(x, y));
    GraphicsVectors.Unlock();
  }
  void SetPixel(uint32_t x, uint32_t y, uint32_t v) {
    // RowLength counts pixels, not bytes, and may exceed the screen width, so it is scaled
    // together with x. The back buffer has to be locked, as Pixels is null otherwise.
    uint8_t* p = BackBufferSurface.Pixels + (size_t(y) * BackBufferSurface.RowLength + x) * BackBufferSurface.BytesPerPixel;
    if (BackBufferSurface.BytesPerPixel == 2) WriteU16(p, uint16_t(v));
    else WriteU32(p, v);
  }
  uint32_t GetPixel(uint32_t x, uint32_t y) const {
    const uint8_t* p =
        BackBufferSurface.Pixels + (size_t(y) * BackBufferSurface.RowLength + x) * BackBufferSurface.BytesPerPixel;
    return BackBufferSurface.BytesPerPixel == 2 ? ReadU16(p) : ReadU32(p);
  }
  // What the person sees, as 0xRRGGBB.
  uint32_t Shown(uint32_t x, uint32_t y) {
    host::PresentDisplay();
    const host::PresentedFrame frame = host::LastPresentedFrame();
    EXPECT_EQ(frame.width, ScreenWidth);
    // EXPECT_EQ does not stop the function, so this guards the index below. The value returned has
    // a nonzero top byte and cannot match any 0xRRGGBB colour.
    if (frame.width != ScreenWidth || y >= frame.height) return 0xdeadbeef;
    return frame.rgb[size_t(y) * frame.width + x];
  }

  int fakeWindow_ = 0;
  std::vector<uint8_t> cursorImages_;
  std::vector<CursorShapeRecord> shapes_;
};

TEST_F(DisplayDriverTest, StartUpListsThePrimaryDisplayAndItsUsableModes) {
  // The primary display stays the software device 0; the Direct3D display
  // follows with its one device that passes the filter.
  ASSERT_EQ(DisplayDeviceCount, 2u);
  EXPECT_EQ(DeviceKindOf(DisplayDeviceList[0]), DEVICE_KIND_SOFTWARE);
  EXPECT_NE(DeviceKindOf(DisplayDeviceList[1]), DEVICE_KIND_SOFTWARE);
  EXPECT_EQ(std::u16string(DisplayDeviceList[0].DisplayName), u"Primary Display");
  bool has16 = false, has32 = false;
  for (uint32_t i = 0; i < DisplayModeCount; ++i) {
    const DisplayModeEntry& m = DisplayModeList[i];
    EXPECT_GE(m.Width, 640u);
    EXPECT_GE(m.Height, 480u);
    EXPECT_TRUE(m.BitsPerPixel == 16 || m.BitsPerPixel == 32);
    // The size and depth rules above hold for the modes of all devices, but only device 0 counts
    // for the two required ones.
    if (m.DeviceIndex != 0) continue;
    has16 |= m.Width == 640 && m.Height == 480 && m.BitsPerPixel == 16;
    has32 |= m.Width == 640 && m.Height == 480 && m.BitsPerPixel == 32;
  }
  EXPECT_TRUE(has16 && has32);
  EXPECT_EQ(GraphicsVectors.Lock, LockBackBuffer);
  // A longer description is cut to the field and stays terminated.
  AddDirectDrawDevice(nullptr, "A display driver with a very long description", nullptr, nullptr);
  ASSERT_EQ(DisplayDeviceCount, 3u);
  // The field holds DISPLAY_NAME_UNITS units including the terminator, which leaves one fewer for
  // text.
  EXPECT_EQ(std::u16string(DisplayDeviceList[2].DisplayName).size(), DISPLAY_NAME_UNITS - 1);
}

// A mode is listed when its flags include RGB and none of the tested extra kinds, its depth is 16
// or 32, and it is at least 640 x 480. The cases at 639 and 479 pin the limits.
TEST_F(DisplayDriverTest, ModeFilterKeepsRgbModesOf16And32BitsFrom640x480) {
  const struct {
    uint32_t flags, bits, width, height;
    bool listed;
  } cases[] = {
      {host::DDPF_RGB, 16, 640, 480, true},
      {host::DDPF_RGB, 32, 1280, 1024, true},
      {host::DDPF_RGB, 24, 640, 480, false},
      {host::DDPF_RGB, 16, 639, 480, false},
      {host::DDPF_RGB, 16, 640, 479, false},
      {host::DDPF_RGB | host::DDPF_PALETTEINDEXED8, 16, 640, 480, false},
      {host::DDPF_RGB | host::DDPF_ALPHAPIXELS, 32, 640, 480, false},
      {host::DDPF_RGB | host::DDPF_ZBUFFER, 16, 640, 480, false},
      {host::DDPF_YUV, 16, 640, 480, false},
      {0, 16, 640, 480, false},
  };
  for (const auto& c : cases) {
    DisplayModeCount = 0;
    host::DDSURFACEDESC desc{};
    desc.dwWidth = c.width;
    desc.dwHeight = c.height;
    desc.ddpfPixelFormat.dwFlags = c.flags;
    desc.ddpfPixelFormat.dwRGBBitCount = c.bits;
    // Refused modes return DDENUMRET_OK too, because any other answer would end the enumeration
    // and lose the modes after it.
    EXPECT_EQ(AddDisplayMode(&desc, nullptr), host::DDENUMRET_OK);
    EXPECT_EQ(DisplayModeCount, c.listed ? 1u : 0u) << std::hex << c.flags << " " << std::dec << c.bits << " "
                                                    << c.width << "x" << c.height;
  }
  // Only the count is raised, which is enough to make the list look full. The mode offered next is
  // a valid one, so nothing but the full list can refuse it.
  DisplayModeCount = MAX_DISPLAY_MODES;
  host::DDSURFACEDESC desc{};
  desc.dwWidth = 640;
  desc.dwHeight = 480;
  desc.ddpfPixelFormat = {sizeof(host::DDPIXELFORMAT), host::DDPF_RGB, 0, 16, 0xf800, 0x7e0, 0x1f, 0};
  AddDisplayMode(&desc, nullptr);
  EXPECT_EQ(DisplayModeCount, MAX_DISPLAY_MODES);  // a full list takes no more
}

// The second pass changes depth on the device already open, so everything set for 16 bits has to
// be replaced: channel layout, drawing routines and cursor save surfaces.
TEST_F(DisplayDriverTest, ModeSetReadsThePixelFormatAndInstallsTheRoutinesOfItsDepth) {
  const struct {
    uint32_t bits;
    uint32_t channelBits[3], shifts[3];
    DrawImageRoutine draw;
    Result<GfxResource*> (*capture)(int32_t, int32_t, int32_t, int32_t);
  } cases[] = {
      {16, {5, 6, 5}, {11, 5, 0}, DrawImage16, CaptureScreen16},
      {32, {8, 8, 8}, {16, 8, 0}, DrawImage32, CaptureScreen32},
  };
  for (const auto& c : cases) {
    SetMode(640, 480, c.bits);
    for (uint32_t ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(PixelChannelBits[ch], c.channelBits[ch]);
      EXPECT_EQ(PixelChannelShifts[ch], c.shifts[ch]);
    }
    EXPECT_EQ(GraphicsVectors.DrawImage, c.draw);
    EXPECT_EQ(GraphicsVectors.Capture, c.capture);
    EXPECT_EQ(GraphicsVectors.Present, PresentFrame);
    EXPECT_EQ(DisplaySurface, &BackBufferSurface);
    // A mode set leaves the back buffer unlocked.
    EXPECT_EQ(BackBufferSurface.Pixels, nullptr);
    EXPECT_EQ(BackBufferSurface.BytesPerPixel, c.bits / 8);
    EXPECT_EQ(CurrentDisplayDevice, 0);
    EXPECT_EQ(DisplayLock.load(), 0u);
    EXPECT_EQ(MouseX.load(), 320);  // the mode set centres the mouse
    ASSERT_NE(CursorSaveSurfaces[2], nullptr);
    EXPECT_EQ(CursorSaveSurfaces[2]->BytesPerPixel, c.bits / 8);
  }
}

TEST_F(DisplayDriverTest, LockGivesThePitchAndFailsDuringATextureConversion) {
  SetMode(640, 480, 16);
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  EXPECT_NE(BackBufferSurface.Pixels, nullptr);
  EXPECT_GE(DisplayPitchBytes, 640u * 2);
  // The pitch is in bytes and RowLength in pixels, so at 16 bits it is half the pitch. The driver
  // may pad rows, hence the check for at least 1280 bytes above.
  EXPECT_EQ(BackBufferSurface.RowLength, DisplayPitchBytes / 2);
  GraphicsVectors.Unlock();
  EXPECT_EQ(BackBufferSurface.Pixels, nullptr);
  TextureConversionDepth = 1;
  EXPECT_TRUE(GraphicsVectors.Lock().Failed());
}

TEST_F(DisplayDriverTest, FailedModeSetNamesTheStepAndTheSameDeviceSkipsTheOpening) {
  const Status unknown = GraphicsVectors.SetVideoMode(700, 500, 16, 0);
  ASSERT_TRUE(unknown.Failed());
  EXPECT_EQ(unknown.error, ERROR_DISPLAY_MODE_SET);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"4");  // four opening steps went well
  // All bits set counts as held, so a cursor redraw stays away from a display without a valid
  // mode.
  EXPECT_EQ(DisplayLock.load(), 0xffffffffu);                // no cursor meanwhile
  SetMode(640, 480, 16);
  host::IDirectDraw* kept = DisplayObjects.DirectDraw;
  // The device is already open, so the opening steps are skipped and the count in the error text
  // starts again at the mode step.
  const Status again = GraphicsVectors.SetVideoMode(700, 500, 32, 0);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"0");  // counted from the mode step
  EXPECT_EQ(again.error, ERROR_DISPLAY_MODE_SET);
  SetMode(800, 600, 32);
  // The same pointer shows that neither the failed attempt nor the new mode made another
  // DirectDraw object.
  EXPECT_EQ(DisplayObjects.DirectDraw, kept);
  EXPECT_EQ(ScreenWidth, 800u);
}

// Stands in for the error reporter and hands the outcome straight back.
Status RecordReport(const Status& outcome) { return outcome; }

TEST_F(DisplayDriverTest, FailedReapplyReportsAndLetsGoOfTheDisplayLock) {
  SetMode(640, 480, 16);
  ErrorVectors.ReportErrorVector = RecordReport;
  // ReapplyVideoMode takes no arguments and works from the current screen size, so changing the
  // global is enough to make it fail.
  ScreenWidth = 700;  // a mode the display cannot set any more
  const Status reapplied = ReapplyVideoMode();
  EXPECT_TRUE(reapplied.Failed());
  // Unlike a failed SetVideoMode, a failed reapply leaves the lock at 0. The cursor redraw and the
  // present below are thus not held off and have to cope with missing surfaces themselves.
  EXPECT_EQ(DisplayLock.load(), 0u);
  CursorShowCount = 0;
  AnimateMouseCursor();  // without surfaces the redraw does nothing
  GraphicsVectors.Present(DisplaySurface);
  ScreenWidth = 640;
  EXPECT_TRUE(ReapplyVideoMode().Ok());
  EXPECT_EQ(PixelChannelBits[CHANNEL_GREEN], 6u);  // the depth came from the channels: 16
}

// With hotspot 1, 1 at (100, 50) the cursor covers (99, 49) to (102, 52). Presenting draws it into
// the back buffer, shows the frame and puts the covered pixels back, so the next frame does not
// start with an old cursor in it.
TEST_F(DisplayDriverTest, BlitPresentShowsTheCursorAndLeavesTheBackBufferClean) {
  SetMode(640, 480, 16);
  FillPattern();
  CursorShowCount = 0;
  SetMousePosition(100, 50);
  GraphicsVectors.Present(DisplaySurface);
  EXPECT_EQ(Shown(99, 49), 0xffffffu);  // hotspot 1, 1
  EXPECT_EQ(Shown(102, 52), 0xffffffu);
  EXPECT_NE(Shown(103, 53), 0xffffffu);
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  EXPECT_EQ(GetPixel(99, 49), PatternPixel(99, 49));
  EXPECT_EQ(GetPixel(102, 52), PatternPixel(102, 52));
  GraphicsVectors.Unlock();
}

TEST_F(DisplayDriverTest, TimerRedrawMovesTheCursorOnThePrimaryAndRestoresTheBackground) {
  SetMode(640, 480, 32);
  FillPattern();
  CursorShowCount = 0;
  SetMousePosition(10, 10);
  GraphicsVectors.Present(DisplaySurface);
  const uint32_t background = Shown(300, 300);
  // Sets the live position directly, as polling the mouse would, and redraws without presenting a
  // new frame. The cursor then covers 299 to 302 both ways.
  MouseLiveX = 300;
  MouseLiveY = 300;
  RedrawCursorOnPrimary();
  EXPECT_EQ(Shown(300, 300), 0xffffffu);
  EXPECT_EQ(Shown(9, 9), (PatternPixel(9, 9) & 0xffffff));  // the old place is clean again
  MouseLiveX = 600;
  RedrawCursorOnPrimary();
  EXPECT_EQ(Shown(300, 300), background);
}

TEST_F(DisplayDriverTest, HeldLockDropsTheFrameAndHiddenCursorIsNotDrawn) {
  SetMode(640, 480, 16);
  FillPattern();
  // Shows whatever is still pending first, so that the count taken below can change only through
  // the present under test.
  host::PresentDisplay();
  DisplayLock = 1;
  const uint32_t before = host::PresentedFrameCount();
  GraphicsVectors.Present(DisplaySurface);
  host::PresentDisplay();
  EXPECT_EQ(host::PresentedFrameCount(), before);
  DisplayLock = 0;
  SetMousePosition(100, 100);
  GraphicsVectors.Present(DisplaySurface);  // CursorShowCount is still -1
  EXPECT_NE(Shown(100, 100), 0xffffffu);
  // A negative value marks the save area as holding nothing on screen, so no later redraw restores
  // from it.
  EXPECT_LT(CursorSaveA.Shown.load(), 0);
}

TEST_F(DisplayDriverTest, CursorAtTheEdgesIsDrawnClipped) {
  SetMode(640, 480, 16);
  FillPattern();
  CursorShowCount = 0;
  ASSERT_TRUE(SetMouseCursor(1).Ok());  // hotspot 0, 0
  const struct {
    int32_t x, y;
    uint32_t insideX, insideY;
  } cases[] = {{-2, -3, 0, 0}, {638, 478, 639, 479}, {-2, 478, 1, 479}};
  // At (-2, -3) the cursor spans columns -2 to 1 and rows -3 to 0, so only two pixels of row 0 are
  // visible and (0, 0) is one of them. The other cases cut it at the right and bottom, and at the
  // left and bottom.
  for (const auto& c : cases) {
    SetMousePosition(c.x, c.y);
    GraphicsVectors.Present(DisplaySurface);
    EXPECT_EQ(Shown(c.insideX, c.insideY), 0xffffffu) << c.x << "," << c.y;
  }
  SetMousePosition(-10, -10);  // wholly outside: nothing copied
  GraphicsVectors.Present(DisplaySurface);
  EXPECT_NE(Shown(0, 0), 0xffffffu);
}

TEST_F(DisplayDriverTest, CaptureOf16BitScreenExpandsChannelsAndDrawsBackTheSame) {
  SetMode(640, 480, 16);
  FillPattern();
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  SetPixel(5, 6, 0xf800);
  GraphicsVectors.Unlock();
  Result<GfxResource*> captured = GraphicsVectors.Capture(5, 6, 40, 30);
  ASSERT_TRUE(captured.Ok());
  const uint8_t* bytes = GfxBytes(captured.value);
  EXPECT_EQ(ReadU32(bytes + RH_TAG), TAG_GFX);
  EXPECT_EQ(ReadU32(bytes + RH_TOTAL_SIZE), 40u * 30 * 4 + 0x220);
  // Five-bit red 31 becomes 31 << 3 = 0xf8 without filling the low bits. Dropping three bits when
  // drawing gives 31 again, so the round trip below is exact.
  EXPECT_EQ(ReadU32(bytes + 0x220), 0xfff80000u);  // pure red, low bits zero
  ASSERT_TRUE(ValidateGfxLayout(bytes, ReadU32(bytes + RH_TOTAL_SIZE)).Ok());
  // Drawn back elsewhere, the pixels are the captured ones.
  ASSERT_TRUE(GraphicsVectors.PrepareGfx(captured.value).Ok());
  // Locked only now, since Capture locks the back buffer itself and fails when it is already held.
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  GraphicsVectors.DrawImage(DisplaySurface, captured.value, 0, 300, 200, ClipRect{0, 0, 640, 480});
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40; ++x) ASSERT_EQ(GetPixel(300 + x, 200 + y), GetPixel(5 + x, 6 + y)) << x << "," << y;
  GraphicsVectors.Unlock();
  GraphicsVectors.FreeGfxFile(captured.value);
}

TEST_F(DisplayDriverTest, CaptureOf32BitScreenKeepsThePixelsWithFullAlpha) {
  SetMode(640, 480, 32);
  FillPattern();
  Result<GfxResource*> captured = GraphicsVectors.Capture(0, 0, 640, 480);
  ASSERT_TRUE(captured.Ok());
  const uint8_t* pixels = GfxBytes(captured.value) + 0x220;
  // The last pixel of the screen, which a wrong row length would miss. The low 24 bits are kept
  // and only the top byte is replaced by 255.
  EXPECT_EQ(ReadU32(pixels + (479 * 640 + 639) * 4), PatternPixel(639, 479) | 0xff000000u);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(captured.value));
}

TEST_F(DisplayDriverTest, CaptureFailsWhenTheBackBufferCannotBeLockedAndLeavesNothing) {
  SetMode(640, 480, 16);
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());  // held by this thread: the capture cannot lock it
  // Measured with the lock already held, so the comparison below shows that the failed capture
  // gave back whatever it had allocated.
  const uint32_t freeBefore = KernelVectors.MemoryVectors.FreeTotal().value;
  const Result<GfxResource*> captured = GraphicsVectors.Capture(0, 0, 640, 480);
  EXPECT_TRUE(captured.Failed());
  EXPECT_EQ(captured.error, ERROR_DISPLAY_SURFACE);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"100");
  EXPECT_EQ(KernelVectors.MemoryVectors.FreeTotal().value, freeBefore);
  GraphicsVectors.Unlock();
  // 600 + 41 = 641 is one column too many. The lock has been released, so the range alone makes
  // this fail.
  EXPECT_TRUE(GraphicsVectors.Capture(600, 0, 41, 10).Failed());  // beyond the screen
}

// Mode sets on the main thread while a timer thread polls and redraws the
// cursor: the display lock keeps the redraw away from surfaces being replaced.
TEST_F(DisplayDriverTest, ModeSetsWhileTheTimerThreadDrawsTheCursor) {
  ASSERT_TRUE(CreateMouseDevice().Ok());
  SetMode(640, 480, 16);
  CursorShowCount = 0;
  ASSERT_TRUE(SetMouseCursor(1).Ok());  // two frames: a redraw every second tick
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    int32_t step = 1;
    while (!stop.load()) {
      // The motion alternates between +1 and -1, so each poll has movement to handle while the
      // cursor stays near its place.
      host::FeedMouseMotion(step, -step);
      step = -step;
      PollMouse();
      AnimateMouseCursor();
    }
  });
  for (int i = 0; i < 40; ++i) {
    // The depth changes on every pass and the size is 800 x 600 on every third, so surfaces are
    // replaced each time and in varying combinations.
    const uint32_t bits = (i % 2) ? 32 : 16;
    ASSERT_TRUE(GraphicsVectors.SetVideoMode(i % 3 ? 640 : 800, i % 3 ? 480 : 600, bits, 0).Ok());
    GraphicsVectors.Present(DisplaySurface);
    host::PresentDisplay();
  }
  // The flag must be set before join, as the thread leaves its loop only when it sees it.
  stop = true;
  timer.join();
  // Forty mode sets have to leave the lock balanced; one missed release would keep the cursor and
  // later frames off the screen.
  EXPECT_EQ(DisplayLock.load(), 0u);
}

}  // namespace
