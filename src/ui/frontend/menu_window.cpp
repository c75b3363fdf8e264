#include "ui/frontend/menu_window.h"

namespace {

uint32_t MenuPage = MENU_PAGE_NONE;

}  // namespace

void ShowMenuStackPage(uint32_t page) { MenuPage = page < MENU_PAGE_COUNT ? page : MENU_PAGE_NONE; }

uint32_t ShownMenuPage() { return MenuPage; }
