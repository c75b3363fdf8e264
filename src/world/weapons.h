// Weapon mounts (module kinds 5 to 9) and the weapon building (kind 20): a
// turret turns toward the unit's aim point, its cradle pitches, the line of
// fire is checked and the barrels fire from their muzzle points with reload,
// recoil and a jolt of the whole unit.
//
// Object layout of a mount: the module's root object is the turret (yaw in
// LocalYaw, relative to its parent); its first child is the cradle, whose
// pitch lives in LocalUpElevation as UPRIGHT + pitch, since objects stand
// upright at 0x4000; the cradle's first child is the barrel (its LocalYaw
// rolls, its attachment offset recoils), kind 8's second child the second
// barrel. The type's model tree mirrors this.
#pragma once

#include <cstdint>


struct ModuleInstance;
struct ModelTreeNode;
struct ShotType;
struct WorldObject;
struct WorldView;

// Module state words of the mounts (MountState[] covers offsets 0x01C..0x02C).
enum : uint32_t {
  MOUNT_SHOT_COUNTER = 1,  // 0x020, kind 8
  MOUNT_RELOAD = 2,        // 0x024
  MOUNT_RECOIL = 3,        // 0x028
  MOUNT_RECOIL_2 = 4,      // 0x02C
};
// KindState[] words: kind 9's tube countdowns and salvo gap, kind 20's step scratch.
constexpr uint32_t GUN_MULTI_TUBES = 8;
constexpr uint32_t GUN_MULTI_SALVO_GAP = 8;  // 0x080
constexpr uint32_t GUN_BUILDING_TARGET = 0;  // 0x060
constexpr uint32_t GUN_BUILDING_OWN_SHOT = 1;  // 0x064
constexpr int32_t MOUNT_AIMED_WINDOW = 0x400;
constexpr uint32_t POINT_KIND_MUZZLE = 2;

// One turning step of the object's yaw toward `target`; false while the
// remaining difference is MOUNT_AIMED_WINDOW or more either way.
bool TurnModuleTowards(WorldObject* object, struct ModuleInstance* module, int32_t target);
// One step of the object's pitch toward `target` clamped to the type's pitch
// range; `aimed` as above.
struct PitchStep {
  bool aimed;
  int32_t pitch;
};
PitchStep TurnModuleTowardsAlt(WorldObject* object, struct ModuleInstance* module, int32_t target);
// False when the shot cannot reach the point now (the main weapon then moves
// its unit toward a line of fire).
bool AimWeaponAtTarget(int32_t z, int32_t y, int32_t x, WorldView* view, struct ModuleInstance* module);
void FireShotFromModule(struct ModuleInstance* target, int32_t z, int32_t y, int32_t x, const ShotType* shot,
                        WorldObject* barrel, const ModelTreeNode* barrelNode, WorldView* view);
// False when the model has no muzzle point of that index.
bool FireShotFromModuleAlt(struct ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle,
                             const ShotType* shot, WorldObject* barrel, const ModelTreeNode* barrelNode,
                             WorldView* view);
void FireShotSalvo(struct ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle, const ShotType* shot,
                   WorldObject* object, const ModelTreeNode* node, WorldView* view);
void GunBuildingScanCallback(struct ModuleInstance* building, WorldObject* object);

void UpdateGunA(WorldView* view, struct ModuleInstance* module);
void UpdateGunB(WorldView* view, struct ModuleInstance* module);
void UpdateGunMulti(WorldView* view, struct ModuleInstance* module);
void UpdateGunBuilding(WorldView* view, struct ModuleInstance* module);
void AnimateMount(WorldView* view, struct ModuleInstance* module);

// Fills the weapon kinds' columns of the kind table.
void InstallWeaponRoutines();
