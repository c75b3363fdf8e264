#pragma once

#include "gfx_writer.h"

namespace gfxtool {

gfxwriter::ImageSet WindowGraphics();       // "engine\win.gfx"
gfxwriter::ImageSet WindowClassGraphics();  // "engine\winclass.gfx"
gfxwriter::ImageSet CursorGraphics();       // "engine\mouse.gfx"

}  // namespace gfxtool
