/*
 * Captures the whole screen, encodes it as PCX and writes it under ScreenshotName, whose two
 * digits are then stepped in place for the next picture.
 */
#include "session/screenshots.h"

#include "graphics/graphics_vectors.h"
#include "platform/code_modules.h"
#include "platform/kernel_vectors.h"
#include "resources/resource_files.h"
#include "session/game_main.h"

void AdvanceScreenshotNumber() {
  constexpr uint32_t TENS = SCREENSHOT_DIGITS_AT, UNITS = SCREENSHOT_DIGITS_AT + 1;
  if (ScreenshotName[UNITS] != u'9') {
    ++ScreenshotName[UNITS];
    return;
  }
  // The units carry into the tens: 09 becomes 10.
  ScreenshotName[UNITS] = u'0';
  ScreenshotName[TENS] = ScreenshotName[TENS] == u'9' ? u'0' : char16_t(ScreenshotName[TENS] + 1);
}

void TakeScreenshot() {
  const Result<GfxResource*> picture = GraphicsVectors.Capture(0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
  if (picture.Failed() || picture.value == nullptr) return;
  const Result<PcxFileBytes> pcx = CallPcxEncoder(PcxEncoder, PcxModule, picture.value);
  if (pcx.Ok()) {
    IgnoreFailure(WriteWholeFile(pcx.value.size, pcx.value.data, ScreenshotName));
    IgnoreFailure(KernelVectors.MemoryVectors.Free(pcx.value.data));
  }
  // The captured picture is released here whether or not the encoding worked.
  IgnoreFailure(KernelVectors.MemoryVectors.Free(picture.value));
  // Depends on the encoding alone: a failed write still uses up the number.
  if (pcx.Ok()) AdvanceScreenshotNumber();
}
