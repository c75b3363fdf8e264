// What the menu commands call in the catalogue, player slots and briefing
// pages and in the level and campaign blocks those pages make. Declared here
// so the commands can name them; until the pages land, menu_stubs.cpp stands
// in for the routines named there.
#pragma once

#include <cstdint>

#include "platform/result.h"

constexpr uint32_t CATALOGUE_NAME_UNITS = 64;

// The catalogue codes (a, b, c, the poster's player).
void MenuCmdShowSaves(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdShowLevels(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdShowCampaigns(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdSaveDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdLevelDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);
void MenuCmdCampaignDetails(uint32_t a, uint32_t b, uint32_t c, uint32_t player);

// The level list and the campaign list in the order the catalogue page shows
// them: false for a row past the list; else the bare file name without its
// extension. A level's catalogue index is its place in the catalogue's level
// list (the level masks' bit).
bool CatalogueLevelName(uint32_t row, char16_t name[CATALOGUE_NAME_UNITS]);
bool CatalogueCampaignName(uint32_t row, char16_t name[CATALOGUE_NAME_UNITS]);
uint32_t CatalogueLevelIndex(uint32_t row);

// The campaign record: the 'cgn' file at `path` loaded and checked as
// CampaignImage with its current level set to its first; then the path of
// the current level's file.
Status LoadCampaignRecord(const char16_t* path);
bool CampaignCurrentLevelPath(char16_t* path);

// The chosen level's field: loaded from the program folder (the current
// field path) into the level, or cleared while a client waits for the block.
Status LoadChosenField();
void ClearChosenField();

// The host's blocks for its clients: packed and served (NetTransferSetSource).
void ServeLevelBlock();
void ServeFieldBlock();
void ServeCampaignBlock();

// Player slots and briefing pages.
void AssignLevelSlots();
void RefreshSlotsPage();
bool SlotTakeBoxInactive(uint32_t slot);
// The seven take boxes as a radio group with `slot` chosen.
void ChooseSlotTakeBox(uint32_t slot);
void SetSlotOptionText(uint32_t slot, uint32_t textId);
void EnableSlotsContinue(bool enabled);
void EnableBriefingStart(bool enabled);
void SetStrengthSlider(uint32_t percent);

// The page handlers of the front end's actions 5, 7 and 8.
void ShowCataloguePage();
void ShowPlayerSlotsPage();
void ShowBriefingPage();
