// The option pages of the menu window: game options, display, controls and
// sound. Each control shows its setting when its page opens and writes it
// back at once; the display page's choice is applied only by its button.
#pragma once

#include <cstdint>

#include "gui/display_settings.h"
#include "gui/gui_messages.h"

struct MenuWindowRecord;

// The display page's chosen device, width, height and colour depth.
extern DisplayMode DisplayChoice;

void ShowDisplayPage();
void ShowControlsPage();
void ShowSoundPage();
void RefreshDisplayPage();
// Sets DisplayChoice; on success the settings keep it and every screen is
// laid out again, on failure the old mode comes back and the error is shown.
void ApplyDisplayMode();

// The click sounds of the pages' controls.
void BindOptionPageSamples(MenuWindowRecord& menu);
void FillOptionPageHandlers(GuiMessageHandler* table, uint32_t entries);
