// The briefing page: the level's film looped beside its briefing text, the
// computer strength, and the start that waits for every player.
#pragma once

#include <cstdint>

#include "gui/gui_messages.h"

// Front-end action 8.
void ShowBriefingPage();
void CloseBriefingPage();
void CloseBriefingFilm();
// The next film frame, and the film rewound at its end; from the page's tick.
void StepBriefingFilm();
// The strength slider (percent 0 to 100), and its value.
void SetStrengthSlider(uint32_t percent);
uint32_t BriefingStrength();
void EnableBriefingStart(bool enabled);
// Group 0x20 handlers of the page, put into the front end's table.
void RegisterBriefingHandlers(GuiMessageHandler* table, uint32_t count);

// "flm\levNNNN.flm" of a level number; false for numbers past four digits.
bool BriefingFilmName(uint32_t level, char16_t name[16]);

// For tests: what the page shows.
struct BriefingPageView {
  bool Shown;
  bool BackEnabled, BackInactive, DropEnabled, StartEnabled;
  bool StrengthEnabled, SliderEnabled;
  uint32_t Strength;
  uint32_t TextId;
  bool FilmOpen;
};
BriefingPageView CurrentBriefingPage();
