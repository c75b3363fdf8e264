/*
 * Builds a file name from a player name, loads that file, has the PCX module decode it and copies
 * palette and pixels into the caller's buffer. The file bytes and the decoded image are two
 * separate blocks, and the loader gives back whichever of them it got. Writing to the destination
 * waits until the decoded frame has passed its tests.
 */
#include "session/net/player_picture.h"

#include <cstring>
#include <iterator>

#include "graphics/images.h"
#include "platform/bytes.h"
#include "platform/code_modules.h"
#include "platform/memory_manager.h"
#include "resources/resource_files.h"
#include "session/game_main.h"

namespace {

constexpr uint32_t ERROR_PICTURE_INVALID = ERROR_GFX_INVALID;

bool LeftOut(char16_t c) {
  switch (c) {
    case u'*': case u'.': case u'?': case u'/': case u'\\': case u'<': case u'>': case u'"': case u':': case u'|':
      return true;
    default:
      return c < 0x20;  // no control characters in a path either
  }
}

}  // namespace

void PlayerPictureFileName(const char16_t* playerName, char16_t* out, uint32_t outUnits) {
  static constexpr char16_t kExtension[] = u".pcx";
  // outUnits must be at least 5, four characters and the terminator, or this subtraction wraps; a
  // buffer of 12 leaves 7 for the name.
  const uint32_t room = outUnits - uint32_t(std::size(kExtension));  // the extension and its terminator
  uint32_t n = 0;
  for (uint32_t i = 0; i < PLAYER_NAME_UNITS && playerName[i] != 0 && n < room; ++i)
    if (!LeftOut(playerName[i])) out[n++] = playerName[i];
  for (char16_t c : kExtension) out[n++] = c;
}

Status LoadPlayerPicture(uint8_t* destination, const char16_t* playerName) {
  char16_t name[PLAYER_NAME_UNITS + 8];
  PlayerPictureFileName(playerName, name, uint32_t(std::size(name)));
  // Dots are dropped from the name, so a leading one can come only from the extension.
  if (name[0] == u'.') return Failure(ERROR_PICTURE_INVALID);  // no name left: no file "pcx"
  const Result<LoadedFile> file = LoadDiskFileAllocSized(name);  // beside the program, not in an archive
  if (file.Failed()) return file;
  const Result<GfxResource*> image =
      CallPcxDecoder(PcxDecoder, PcxModule, file.value.size, static_cast<const uint8_t*>(file.value.data));
  FreeBlock(file.value.data);
  if (image.Failed()) return image;
  FrameView view{};
  // The stored area must fill the whole frame, since the copy below takes 4096 bytes in one run.
  const bool taken = LookupFrame(image.value, 0, view) && view.BytesPerPixel == 1 && view.Palette != nullptr &&
                     view.Frame.Width == int32_t(PLAYER_PICTURE_SIDE) &&
                     view.Frame.Height == int32_t(PLAYER_PICTURE_SIDE) && view.Frame.StoredX == 0 &&
                     view.Frame.StoredY == 0 && view.Frame.StoredWidth == PLAYER_PICTURE_SIDE &&
                     view.Frame.StoredHeight == PLAYER_PICTURE_SIDE;
  if (taken) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t argb = PaletteArgb(view.Palette, i);
      // Low byte first: 0x00112233 is stored as 33, 22, 11.
      destination[i * 3] = uint8_t(argb);
      destination[i * 3 + 1] = uint8_t(argb >> 8);
      destination[i * 3 + 2] = uint8_t(argb >> 16);
    }
    std::memcpy(destination + PLAYER_PICTURE_PALETTE_BYTES, view.Pixels, PLAYER_PICTURE_SIDE * PLAYER_PICTURE_SIDE);
  }
  IgnoreFailure(FreeMemory(image.value));
  return taken ? Success() : Failure(ERROR_PICTURE_INVALID);
}
