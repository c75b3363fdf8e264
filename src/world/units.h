// Units: the pool of 1024 unit records, their creation from army types and
// destruction, the four operations of the unit object class, visibility, the
// per-player unit graphics and icons, and the wrappers that reach the module
// kinds through a unit's root.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "world/unit_records.h"

struct ArmyType;
struct GfxResource;
struct ModuleInstance;
struct PalResource;
struct TextureSet;
struct WorldObject;
struct WorldView;

// CreateUnit flags.
enum : uint32_t {
  // A preview, icon or test unit: never part of the shared game state.
  CREATE_UNIT_TEMPORARY = 0x1,
  // The view player's build counter of the root's module type goes up.
  CREATE_UNIT_COUNT_BUILD = 0x2,
  // The research-linked technologies of the tree are started.
  CREATE_UNIT_START_RESEARCH = 0x4,
};

// UnitRecord order flags and attack state bits read here.
enum : uint32_t {
  UNIT_ORDER_HELD = 0x2,
  UNIT_ATTACK_TARGET = 0x1,
  UNIT_ATTACK_GROUND = 0x2,
  UNIT_ATTACK_ACKED = 0x4,
  UNIT_ATTACK_FIRING = 0x8,
};

// Reserved word 0x010 holds the in-memory marks of a slot; the save form of a
// temporary slot is zeros, so the mark never reaches a file.
constexpr uint32_t UNIT_MARK_TEMPORARY = 0x1;
inline bool IsTemporaryUnit(const UnitRecord* unit) { return (unit->Reserved010[0] & UNIT_MARK_TEMPORARY) != 0; }

// Per player: its unit graphics, null for players not in the game.
struct PlayerSpriteSet {
  TextureSet* SpriteSet;
  PalResource* Palette;
};
extern PlayerSpriteSet PlayerSpriteSets[PLAYER_COUNT];

// Calls up to the session and the player interface; they fill the slots, the
// defaults do nothing (no selections, no watched units, no panels).
struct UnitUpcallTable {
  void (*RemoveUnitFromAllSelections)(UnitRecord* unit);
  void (*ClearWatchedUnit)(UnitRecord* unit);  // every participant's watched unit
  void (*ClearFocusedModule)(struct ModuleInstance* module);  // every participant's focused module
  void (*RefreshBuildList)();
  void (*RefreshSupplyList)();
  void (*RefreshInfoPanel)();
  void (*AdvanceLoadingProgress)();
  // The panel's icon sizes; 0 = no icons.
  void (*IconSizes)(uint32_t& largeWidth, uint32_t& largeHeight, uint32_t& smallSide);
  // A participant's own colours for a player: 256 RGB triples then a 4096-byte
  // colour table; null when no setup record names the player with them.
  const uint8_t* (*CustomPlayerColours)(uint32_t player);
};
extern UnitUpcallTable UnitUpcalls;

// What the freeing of a unit drops from the objects of each class (unit, shot,
// effect): the unit column clears targets and held units; the shot and effect
// code fill theirs.
using UnitReferenceDrop = void (*)(WorldObject* object, UnitRecord* unit);
extern UnitReferenceDrop UnitReferenceDrops[3];

// Fills the unit column of the object class table, the pick priority, the
// module-reference drops and the economy's and records' links to units.
void InstallUnitRoutines();

Result<UnitRecord*> CreateUnit(uint32_t flags, int32_t angle, int32_t y, int32_t x, uint32_t player, uint32_t armyId,
                               WorldView* view);
void DestroyUnit(WorldView* view, UnitRecord* unit);
void RecycleUnit(WorldView* view, UnitRecord* unit);
// Every control-group slot of every player that names the unit becomes 0.
void RemoveUnitFromAllGroups(UnitRecord* unit);

// The pool alone, zeroed (the level loader's first step of the graphics).
Status AllocUnitPool();
Status LoadUnitGraphics(const char16_t* baseName, WorldView* view);
void FreeUnitGraphics();
// A participant's own colours for the player into the image's palette, before
// the image is prepared as the player's sprite set.
void ApplyPlayerPalette(uint32_t player, GfxResource* image);
void SetRenderTreeSpriteSet(PalResource* palette, TextureSet* spriteSet, WorldObject* object);
Result<GfxResource*> RenderUnitIcon(uint32_t height, uint32_t width, uint32_t player, uint32_t armyId,
                                    WorldView* view);
// The 2 x 2 reduction of a 32-bit icon image, weighted by alpha (in place).
// A spawner's held unit is not drawn in its icon.
void FreeSpawnerHeldDisplay(UnitRecord* unit);
void ReduceIconImage(const uint32_t* in, uint32_t inWidth, uint32_t inHeight, uint32_t* out);

// The unit object class.
void UnitObjectUpdate(WorldView* view, WorldObject* object);
void UnitObjectRefreshVisibility(WorldView* view, WorldObject* object);
void UnitObjectMarkSight(WorldView* view, WorldObject* object);
void UnitObjectAnimate(WorldView* view, WorldObject* object);
void UpdateUnitMapCell(WorldView* view, UnitRecord* unit);

// The unit of a listed object and the world object of a unit.
UnitRecord* UnitOfObject(const WorldObject* object);
WorldObject* UnitObject(const WorldView* view, const UnitRecord* unit);

// The module kinds through the unit's root.
bool TestUnitStandHere(UnitRecord* unit, WorldView* view);
bool TestArmyPlacement(uint32_t zero1, uint32_t zero2, int32_t angle, int32_t y, int32_t x, uint32_t armyId,
                       uint32_t player, WorldView* view);
void RunOnPlacedHook(UnitRecord* unit, WorldView* view);
// The first of five nearby points where the army fits; none when it fits nowhere.
std::optional<UnitPoint> FindPlacementNear(uint32_t zero, int32_t angle, int32_t y, int32_t x, uint32_t armyId,
                                           uint32_t player, WorldView* view);
void MarkBuildableArea(const ArmyType* army, WorldView* view);

// Sums over the module tree.
uint32_t UnitHitPoints(const UnitRecord* unit);
struct UnitHealth {
  uint32_t ratio;  // in 1/4096
  uint32_t whole;  // 4096
};
UnitHealth UnitHealthRatio(const UnitRecord* unit);
uint32_t UnitHealthRatioValue(const UnitRecord* unit);
struct UnitDemand {
  uint32_t powered;
  uint32_t total;
};
UnitDemand UnitPowerDemand(const UnitRecord* unit);
uint32_t UnitPowerDemandValue(const UnitRecord* unit);

void ResetUnitCapabilities(UnitRecord* unit);
bool IsUnitUnarmed(const UnitRecord* unit);
bool IsUnitAttackNonNegative(const UnitRecord* unit);
void UpgradeUnitModules(uint32_t player, UnitRecord* unit);
Status EmptyProducerHook(uint32_t a, uint32_t b, uint32_t c);

// "army.hex": the pool in its stored layout. Temporary units and free slots
// are zeros.
constexpr uint32_t UNIT_SAVE_SIZE = UNIT_POOL_CAPACITY * UNIT_RECORD_SIZE;
Status UnitPoolToSaveForm(const WorldView* view, uint8_t* out, uint32_t capacity);
// Checks the whole member first (error 6, the live pool unchanged); a unit
// whose root module is no longer in the module pool goes too.
Status UnitPoolFromSaveForm(WorldView* view, const uint8_t* in, uint32_t size);

// The units and their module trees for the state hash; temporary units skipped.
uint64_t HashUnits(uint64_t hash, const WorldView* view);
