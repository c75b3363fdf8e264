/*
 * Passes page commands on to RunMenuCommand with their arguments unchanged, and closes the page
 * screens one after another in a fixed order.
 */
#include "ui/frontend/page_commands.h"

#include "ui/frontend/briefing.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/network_pages.h"
#include "ui/frontend/player_slots.h"

void RunPageCommand(uint32_t code, uint32_t a, uint32_t b, uint32_t c) { RunMenuCommand(code, a, b, c); }

void ClosePageScreens() {
  CloseBriefingFilm();
  CloseCataloguePage();
  ClosePlayerSlotsPage();
  CloseBriefingPage();
  CloseNetworkPages();
}
