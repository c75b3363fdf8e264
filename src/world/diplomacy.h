// Relations between players: the 4-bit relation of each player towards each
// other, the peace masks that follow from them and the change stamps. The
// relation commands and the level start change them, always on every machine
// alike.
#pragma once

#include <cstdint>

#include "world/player_records.h"

constexpr uint32_t RELATION_WAR = 0;
constexpr uint32_t RELATION_HOSTILE = 1;
constexpr uint32_t RELATION_PEACE = 4;
constexpr uint32_t RELATION_ALLIANCE = 8;
constexpr uint32_t RELATION_MERGE = 11;
constexpr uint32_t RELATION_SELF = 15;
constexpr uint32_t RELATION_FILM_BASE = 500;
constexpr uint32_t RELATION_FILM_PRIORITY = 2;
// A pending proposal stays "recent" this many simulation steps.
constexpr uint32_t RELATION_RECENT_STEPS = 600;

// What the relation changes tell the user interface; the defaults do nothing.
struct DiplomacyUpcalls {
  void (*LayoutPlayersPage)();
  // Every setup and state record that names `from` names `to`.
  void (*RenameParticipantPlayer)(uint32_t from, uint32_t to);
  // The panel's placement, supply and build lists (the local player's).
  void (*RefreshPanelLists)();
};
extern DiplomacyUpcalls DiplomacyCalls;

// The relation of `from` towards `towards`.
uint32_t GetRelation(uint32_t towards, uint32_t from);
// Bit `bit` of the player's peace mask: for another player, "not an enemy".
bool TestPlayerFlag(uint32_t bit, uint32_t player);
// `from` has a proposal towards `towards` pending that is at most 600 steps old.
bool IsRelationChangeRecent(uint32_t towards, uint32_t from);
// b's relation towards a := valueB, a's towards b := valueA; valueA decides the
// peace bits of both. The film goes to the local player when it is one of them.
// With valueA 11 the two players merge into one (MergePlayers).
void SetRelation(uint32_t filmB, uint32_t filmA, uint32_t valueB, uint32_t valueA, uint32_t playerB,
                 uint32_t playerA);
// One of the two players goes into the other: the one a network participant
// controls survives, else a shared draw decides. Returns the survivor.
uint32_t MergePlayers(uint32_t playerB, uint32_t playerA);
// Allies (relation 8 to 10) trade the lowest technology each lacks, one each
// per economy step, and only while both have one to give.
void ShareTechnologyWithAllies();
// The number 1..8 of the first of its owner's control groups holding the unit, 0 for none.
uint32_t FindUnitControlGroup(UnitRef unit);
