// Relations between players: the 4-bit relation of each player towards each
// other, the peace masks that follow from them and the change stamps. The
// relation commands and the level start change them, always on every machine
// alike.
#pragma once

#include <cstdint>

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
// A merge (valueA 11) is carried out by the diplomacy upkeep, not here.
void SetRelation(uint32_t filmB, uint32_t filmA, uint32_t valueB, uint32_t valueA, uint32_t playerB,
                 uint32_t playerA);
// Allies trade technologies in the economy phase; comes with the diplomacy upkeep.
void ShareTechnologyWithAllies();
