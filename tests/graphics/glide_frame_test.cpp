// The Glide frame buffer: locks with and without a read lock, 2D drawing that
// reads through the read mapping, the swap with the cursor drawn in, capture.
#include "glide_fixture.h"
#include "graphics/drivers/glide_2d.h"
#include "graphics/drivers/presentation.h"
#include "graphics/mouse_cursor.h"
#include "host/reference_rasterizer.h"

namespace {

using test_support::GlideTest;
using test_support::SolidFrame;

class GlideFrameTest : public GlideTest {
 protected:
  void StartMode() {
    Start();
    ASSERT_TRUE(SetGlideMode().Ok());
  }
  void Fill(uint16_t pixel) {
    ASSERT_TRUE(GraphicsVectors.Lock().Ok());
    for (uint32_t y = 0; y < ScreenHeight; ++y)
      for (uint32_t x = 0; x < ScreenWidth; ++x)
        WriteU16(BackBufferSurface.Pixels + (size_t(y) * BackBufferSurface.RowLength + x) * 2, pixel);
    GraphicsVectors.Unlock();
  }
  static uint16_t Front(uint32_t x, uint32_t y) {
    return host::GlideBufferPixels(host::GR_BUFFER_FRONTBUFFER)[size_t(y) * 640 + x];
  }
};

TEST_F(GlideFrameTest, CaptureWidensFieldsWithTheirTopBits) {
  StartMode();
  Fill(0xffff);
  ASSERT_TRUE(GraphicsVectors.Lock().Ok());
  WriteU16(BackBufferSurface.Pixels + 2 * 2, 0xf800);  // (2, 0) pure red
  GraphicsVectors.Unlock();
  const Result<GfxResource*> capture = GraphicsVectors.Capture(0, 0, 3, 1);
  ASSERT_TRUE(capture.Ok());
  const uint8_t* bytes = GfxBytes(capture.value);
  EXPECT_EQ(ReadU32(bytes + 4), 3u * 4 + 0x220);
  EXPECT_EQ(ReadU32(bytes + 0xb0), 1u);
  EXPECT_EQ(ReadU32(bytes + 0xb8), 0x200u);
  EXPECT_EQ(int32_t(ReadU32(bytes + 0x208)), -1);
  EXPECT_EQ(ReadU32(bytes + 0x220), 0xffffffffu);
  EXPECT_EQ(ReadU32(bytes + 0x224), 0xffffffffu);
  EXPECT_EQ(ReadU32(bytes + 0x228), 0xffff0000u);
  FrameView view;
  EXPECT_TRUE(LookupFrame(capture.value, 0, view));  // a 'gfx' the image code accepts
  IgnoreFailure(KernelVectors.MemoryVectors.Free(capture.value));
}

TEST_F(GlideFrameTest, PresentSwapsWithTheCursorDrawnInAndHeldLockDropsTheSwap) {
  StartMode();
  CursorShowCount.store(0);
  SetMousePosition(100, 50);
  Fill(0);
  GraphicsVectors.Present(&BackBufferSurface);
  EXPECT_EQ(host::GlideWindow().swaps, 1u);
  EXPECT_EQ(Front(100, 50), 0xffff);  // the hotspot
  EXPECT_EQ(Front(99, 49), 0xffff);
  EXPECT_EQ(Front(98, 48), 0x0000);
  EXPECT_EQ(Front(103, 53), 0x0000);
  EXPECT_EQ(DisplayLock.load(), 0u);

  DisplayLock.store(1);  // the cursor timer is drawing
  GraphicsVectors.Present(&BackBufferSurface);
  DisplayLock.store(0);
  EXPECT_EQ(host::GlideWindow().swaps, 1u);

  CursorShowCount.store(-1);  // hidden: swapped without it
  Fill(0);
  GraphicsVectors.Present(&BackBufferSurface);
  EXPECT_EQ(Front(100, 50), 0x0000);
  EXPECT_EQ(CursorSaveA.Shown.load(), -1);
}

TEST_F(GlideFrameTest, MissingOrMismatchedReadLockBlendsThroughTheWriteAddress) {
  for (const bool otherStride : {false, true}) {
    boards[0].readLockRefused = !otherStride;
    boards[0].readLockOtherStride = otherStride;
    Start();
    ASSERT_TRUE(SetGlideMode().Ok());
    Fill(0x001f);  // blue
    ASSERT_TRUE(GraphicsVectors.Lock().Ok());
    EXPECT_EQ(GlideReadPointer, nullptr);
    EXPECT_EQ(GlideReadOffset, 0);
    EXPECT_FALSE(host::GlideWindow().readLocked);  // a mismatched one was given back
    GraphicsVectors.FillRectBlend(DisplaySurface, 0x80ff0000, 0, 0, 1, 1, ClipRect{0, 0, 640, 480});
    const uint16_t blended = ReadU16(BackBufferSurface.Pixels);
    GraphicsVectors.Unlock();
    EXPECT_NEAR(blended >> 11, 0x10, 1) << otherStride;    // half red over
    EXPECT_NEAR(blended & 0x1f, 0x0f, 1) << otherStride;   // half of the blue read back
    ShutdownDisplayDriver();
    ResetGlideDriver();
    ResetDisplayDriver();
    ResetMouseInput();
    ResetMouseCursor();
    ResetGraphicsVectors();
    FreeAllLibraries();
    ASSERT_TRUE(ResolveStaticImports().Ok());
  }
  started_ = false;
}

// Writes go to the write mapping, every blended read to the read mapping.
TEST_F(GlideFrameTest, BlendsReadThroughTheReadMappingAndWriteThroughTheWriteMapping) {
  UseLayout(test_support::Layout::Rgb565);
  std::vector<uint16_t> write(64 * 4, 0x0000), read(64 * 4, 0xffff);
  BackBufferSurface = PixelSurface{64, 4, 2, reinterpret_cast<uint8_t*>(write.data())};
  GlideReadOffset = reinterpret_cast<intptr_t>(read.data()) - reinterpret_cast<intptr_t>(write.data());
  gfxwriter::ImageSet images;
  images.Frames.push_back(SolidFrame(2, 1, 0x80000000));  // half black
  std::vector<uint8_t> block = gfxwriter::WriteGfx(images);
  const ClipRect screen{0, 0, 64, 4};
  DrawImageGlide(&BackBufferSurface, AsGfx(block), 0, 0, 0, screen);
  DrawImageBlendGlide(&BackBufferSurface, AsGfx(block), 0, 0, 1, screen);
  DrawImageAddGlide(&BackBufferSurface, AsGfx(block), 0, 0, 2, screen);  // black adds nothing: not drawn
  FillRectBlendGlide(&BackBufferSurface, 0x80000000, 0, 3, 2, 4, screen);
  // Half black over the white read mapping is grey, not half black over the black write mapping.
  const uint16_t grey = write[0];
  EXPECT_GE(grey >> 11, 0xeu);
  EXPECT_EQ(write[64], grey);  // black at half intensity is still black
  EXPECT_EQ(write[128], 0x0000);
  EXPECT_EQ(write[192], grey);
  EXPECT_EQ(read[0], 0xffff);  // the read mapping is never written
  // Another surface goes to the 16-bit routine unchanged.
  std::vector<uint16_t> other(4, 0x0000);
  PixelSurface surface{2, 2, 2, reinterpret_cast<uint8_t*>(other.data())};
  DrawImageGlide(&surface, AsGfx(block), 0, 0, 0, screen);
  EXPECT_EQ(other[0], 0x0000);
  GlideReadOffset = 0;
  BackBufferSurface = PixelSurface{};
}

}  // namespace
