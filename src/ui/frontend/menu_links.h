// What the menu commands call in the catalogue, player slots and briefing
// pages, the campaign record, and the level and field blocks of a network
// game.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "session/campaign.h"
#include "ui/frontend/briefing.h"
#include "ui/frontend/catalogue_page.h"
#include "ui/frontend/player_slots.h"

constexpr uint32_t CATALOGUE_NAME_UNITS = CATALOGUE_LIST_NAME_UNITS;

// The chosen level's field: loaded from the program folder (the current
// field path) into the level, or cleared while a client waits for the block.
Status LoadChosenField();
void ClearChosenField();

// The host's blocks for its clients: packed and served (NetTransferSetSource).
void ServeLevelBlock();
void ServeFieldBlock();
void ServeCampaignBlock();
