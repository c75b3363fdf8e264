#pragma once

#include <string>

#include "gfx_writer.h"

namespace gfxtool {

gfxwriter::ImageSet WindowGraphics();       // "engine\win.gfx"
gfxwriter::ImageSet WindowClassGraphics();  // "engine\winclass.gfx"
gfxwriter::ImageSet CursorGraphics();       // "engine\mouse.gfx"

// The unit graphics "gfx\einheit<c>.gfx" and ".pal" by colour index c.
constexpr uint32_t kUnitColourCount = 9;  // colour 8 for the eighth slot option
// Files of colour indices 0 to 14: player 7's colour value is the local
// player's number (one dword of the level), so its index runs from 8 to 14;
// from 8 on all show colour 8, alike on every machine of a network game.
constexpr uint32_t kUnitColourFileCount = 15;
gfxwriter::ImageSet UnitGraphics(uint32_t colourIndex);
std::vector<uint32_t> UnitFaceColours(uint32_t colourIndex);

// The effect graphics "gfx\effekt.gfx" (fire, smoke, dust) and ".pal".
gfxwriter::ImageSet EffectGraphics();
std::vector<uint32_t> EffectFaceColours();

// The front end's "gfx\panel\menue.gfx", "gfx\panel\stat.gfx" and the room's
// "gfx\texturen\zentrale.gfx" with its ".pal".
gfxwriter::ImageSet MenuGraphics();
gfxwriter::ImageSet StatPanelGraphics();
gfxwriter::ImageSet RoomTextures();
std::vector<uint32_t> RoomFaceColours();
// The front end's credits picture "gfx\panel\credits.gfx" from a text of
// pages: grey frames of one byte per pixel; false when the text has none.
bool CreditsGraphics(const std::string& source, gfxwriter::ImageSet& set);
// The shot graphics "gfx\schuss.gfx" (two pulsing glows) and ".pal".
gfxwriter::ImageSet ShotGraphics();
std::vector<uint32_t> ShotFaceColours();

// The game screen's art from the sizes of data/panel/panel.txt: the side
// panel sets "gfx\panel\panel<n>.gfx" and gauges "diagram<n>.gfx" (n 0 to 2),
// "tech.gfx" and "window.gfx".
bool PanelSourceReadable(const std::string& source);
gfxwriter::ImageSet PanelGraphics(const std::string& source, uint32_t set);
gfxwriter::ImageSet DiagramGraphics(const std::string& source, uint32_t set);
gfxwriter::ImageSet TechGraphics(const std::string& source);
gfxwriter::ImageSet WindowImageGraphics(const std::string& source);

}  // namespace gfxtool
