// The research page of a building: seven tabs with the technologies its
// module can research (where several share a tab the one listed first
// wins), the chosen technology's details and the start and stop buttons.
// Page 2 of the dialog stack; research starts and stops by game commands.
#pragma once

#include <cstdint>

#include "gui/window_records.h"

// The technology whose details the page shows, 0 for none.
extern uint32_t ResearchChoice;
constexpr uint32_t TECHNOLOGY_TEXT_BASE = 0x300000;  // + 2t the name, + 2t + 1 the details

// The tab a technology listed at place p (1 to 28) of a module type uses.
constexpr uint32_t ResearchTabOfPlace(uint32_t place) { return (place - 1) % 7; }

// A research tab: a radio button pressed anywhere on it that draws its icon
// (its child) over a lit backing while checked.
extern const WindowClassTable ResearchTabClass;

// The page made to show the first selected unit's first module.
void SyncBuildingPage();
// (RefreshBuildingPage and ToggleBuildingPage are declared with the game
// screen's routines.)

// The GUI message handlers of the page and of the one-unit page's button.
void OnResearchButton(uintptr_t argument);
void OnResearchTab(uintptr_t argument);
void OnResearchStart(uintptr_t argument);
void OnResearchStop(uintptr_t argument);

// Level start and load: nothing chosen.
void ResetResearchPage();
// The select-building command's page.
void InstallResearchPageRoutines();
