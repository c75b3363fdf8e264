// What the menu commands call in the catalogue, player slots and briefing
// pages, the campaign record, and the level and field blocks of a network
// game.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "session/campaign.h"
#include "ui/frontend/briefing.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/level_transfer.h"
#include "ui/frontend/player_slots.h"

constexpr uint32_t CATALOGUE_NAME_UNITS = CATALOGUE_LIST_NAME_UNITS;
