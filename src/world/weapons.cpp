/*
 * Runs weapon modules step by step: gun mounts that turn, pitch and fire, a multi-tube launcher,
 * and a gun building that scans the world for its own target. A gun or launcher first runs down
 * its countdowns, then aims, then asks AimWeaponAtTarget whether the shot can hit, and only then
 * starts a reload and creates shots at the model's muzzle points. Turning carries over between
 * steps in TurnRate and PitchRate, which AnimateMount reads for the sound; reloads, recoil and
 * tube states persist in MountState and KindState. InstallWeaponRoutines has to run before the
 * kind table can reach these updates.
 */
#include "world/weapons.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_update.h"
#include "world/shots.h"
#include "world/target_selection.h"
#include "world/terrain_queries.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_objects.h"

namespace {

// The up elevation of a level part. Pitch is LocalUpElevation minus this, so a stored 0x4800 is a
// pitch of 0x800.
constexpr int32_t UPRIGHT = 0x4000;
constexpr int32_t SALVO_SNAP_DISTANCE = 0x1000;
constexpr uint32_t LOADED_SHOT_PART = 0x1;

// Saturates instead of wrapping, so sums made in 64 bits keep their sign when stored in 32.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t Speed() { return GameSpeed; }

WorldObject* ChildObject(WorldObject* object, uint32_t index) {
  if (object == nullptr || index >= object->AttachmentCount || index >= WORLD_OBJECT_ATTACHMENT_SLOTS) return nullptr;
  return object->Attachments[index];
}

// The node counterpart of ChildObject. A node marked as an attachment counts as no part, so a
// mount that carries one in this place falls back as if the part were missing.
const ModelTreeNode* ChildNode(const ModelTreeNode* node, uint32_t index) {
  if (node == nullptr || index >= node->ChildCount || index >= MODEL_NODE_MAX_CHILDREN) return nullptr;
  const ModelTreeNode* child = ModelNodeAt(node->Children[index]);
  return child != nullptr && !child->IsAttachment() ? child : nullptr;
}

// The mount's parts; a mount without a cradle aims in yaw only, a missing
// barrel fires from the part above it.
struct Mount {
  WorldObject* turret;
  WorldObject* cradle;
  WorldObject* barrel;
  WorldObject* barrel2;
  const ModelTreeNode* barrelNode;
  const ModelTreeNode* barrel2Node;
  bool ownBarrel;  // the barrel is a part of its own (it may roll and recoil)
};
// Walks the live objects and the type's node tree side by side; a barrel counts only when both
// have it, since the object gives the position and the node the model. Without one, the cradle or
// else the turret stands in and ownBarrel stays false, which keeps roll and recoil from moving
// that part. A missing second barrel becomes the first, so twin code needs no test for it. Needs a
// non-null Type.
Mount PartsOf(ModuleInstance* m) {
  Mount mount{};
  mount.turret = m->Object;
  mount.cradle = ChildObject(mount.turret, 0);
  mount.barrel = ChildObject(mount.cradle, 0);
  mount.barrel2 = ChildObject(mount.cradle, 1);
  const ModelTreeNode* root = ModelNodeAt(m->Type->RootNode);
  const ModelTreeNode* cradleNode = ChildNode(root, 0);
  mount.barrelNode = ChildNode(cradleNode, 0);
  mount.barrel2Node = ChildNode(cradleNode, 1);
  mount.ownBarrel = mount.barrel != nullptr && mount.barrelNode != nullptr;
  if (!mount.ownBarrel) {
    mount.barrel = mount.cradle != nullptr && cradleNode != nullptr ? mount.cradle : mount.turret;
    mount.barrelNode = mount.cradle != nullptr && cradleNode != nullptr ? cradleNode : root;
  }
  if (mount.barrel2 == nullptr || mount.barrel2Node == nullptr) {
    mount.barrel2 = mount.barrel;
    mount.barrel2Node = mount.barrelNode;
  }
  return mount;
}

// The type's node comes first; the object's own model serves only when the node has none. Null
// when neither has a model.
const ModelResource* NodeModel(const ModelTreeNode* node, const WorldObject* object) {
  if (node != nullptr && node->Model.model != nullptr) return node->Model.model;
  return object != nullptr ? object->Model : nullptr;
}

// Lost power stops a weapon just as being out of action does. Targets are tested for
// MODULE_OUT_OF_ACTION alone, so an unpowered module can still be shot at.
bool OutOfAction(const ModuleInstance* m) { return (m->Flags & (MODULE_OUT_OF_ACTION | MODULE_UNPOWERED)) != 0; }

// A signed reference into the module's own state: writing through it changes the stored word, and
// the sign lets tubes use -1 as a mark.
int32_t& Word(ModuleInstance* m, uint32_t index) { return reinterpret_cast<int32_t&>(m->MountState[index]); }
int32_t& KindWord(ModuleInstance* m, uint32_t index) { return reinterpret_cast<int32_t&>(m->KindState[index]); }

// Lowers a countdown by one step's ticks; the ticks taken.
int32_t CountDown(int32_t& countdown) {
  // The last step takes only what is left, so the ticks taken add up exactly to the countdown: 5
  // at speed 2 gives 2, 2, 1. The recoil relies on this to bring the barrel back to where it
  // started.
  if (countdown <= 0) return 0;
  const int32_t taken = std::min(countdown, Speed());
  countdown -= taken;
  return taken;
}

// Along the barrel's attachment direction: positive pushes back, negative forward.
void Recoil(WorldObject* barrel, int32_t recoilReturn, int32_t amount) {
  if (barrel == nullptr || barrel->Parent == nullptr || amount == 0 || recoilReturn == 0) return;
  ShiftAttachmentOffset(barrel, recoilReturn, amount);
}

Vector3 PositionOf(const WorldObject* o) { return {o->Transform.t[0], o->Transform.t[1], o->Transform.t[2]}; }

// Null when the unit has no attack target or the target has no object any more; the callers still
// fire, at the aim point and without a target module.
ModuleInstance* TargetRootModule(const UnitRecord* unit) {
  if ((unit->AttackState & UNIT_ATTACK_TARGET) == 0) return nullptr;
  const UnitRecord* target = UnitAt(unit->Target);
  return target != nullptr && target->Object != 0 ? ModuleAt(target->RootModule) : nullptr;
}

// The main weapon is the module in the root's first slot. Where there is no root or that slot is
// empty, each weapon of the unit counts as main.
bool IsMainWeapon(const ModuleInstance* m) {
  const ModuleInstance* root = ModuleAt(m->Unit->RootModule);
  if (root == nullptr) return true;
  const ModuleInstance* first = root->ChildCount > 0 ? root->Slots[0].Module : nullptr;
  return first == nullptr || first == m;
}

void TurnToRest(const Mount& mount, ModuleInstance* m) {
  // On a standing unit a mount that has stopped turning keeps pointing where it is; only a moving
  // unit, or a turn still under way, brings it back to yaw and pitch 0.
  if ((m->Unit->OrderFlags & UNIT_ORDER_MOVING) == 0 && m->TurnRate == 0 && m->PitchRate == 0) return;
  TurnModuleTowards(mount.turret, m, 0);
  if (mount.cradle != nullptr) TurnModuleTowardsAlt(mount.cradle, m, 0);
}

// Steps 3 and 4 of the mounts: the aim point and the turning. `ready` when the
// turret is aimed and the cradle's pitch is the launch pitch.
struct Aiming {
  bool ready;
  UnitTargetPoint aim;
  int32_t heading;
};
// Leads the target from the turret's position but computes the launch from the cradle's, the point
// the barrel pitches about. The launch heading is a world angle and is converted to the turret's
// local yaw before turning. Without an aim point the mount goes to rest and the heading of 0 has
// no meaning.
Aiming AimMount(const Mount& mount, ModuleInstance* m) {
  const ShotType* shot = m->Type->Shot;
  const Vector3 at = PositionOf(mount.turret);
  const UnitTargetPoint aim = GetLeadTargetPoint(at.x, at.y, at.z, shot, m->Unit);
  if (!aim.ok) {
    TurnToRest(mount, m);
    return {false, aim, 0};
  }
  const Vector3 from = PositionOf(mount.cradle != nullptr ? mount.cradle : mount.turret);
  const LaunchVector v = ShotLaunchVector(aim.z, aim.y, aim.x, from.z, from.y, from.x, shot);
  const int32_t yaw = WorldAngleOfLocalDirection(mount.turret, AngleDirection{0, v.heading});
  if (!TurnModuleTowards(mount.turret, m, yaw)) {
    // The cradle pitches while the turret is still swinging round, so both movements run at once
    // and the mount is ready sooner.
    if (mount.cradle != nullptr) TurnModuleTowardsAlt(mount.cradle, m, v.pitch);
    return {false, aim, v.heading};
  }
  if (mount.cradle == nullptr) return {true, aim, v.heading};
  // Yaw may be off by the aimed window, but pitch must match exactly. TurnModuleTowardsAlt clamps
  // its target to the type's pitch limits, so a launch pitch beyond them never compares equal and
  // the mount holds its fire.
  return {TurnModuleTowardsAlt(mount.cradle, m, v.pitch).pitch == v.pitch, aim, v.heading};
}

void Jolt(ModuleInstance* m, int32_t heading) {
  SetTargetPoint(heading, m->Type->Signed(MT_JOLT_AMPLITUDE), m->Type->Signed(MT_JOLT_TICKS), m->Unit);
}

// Each update leaves through here, also when the weapon is out of action, so the object's
// transform follows this step's turning and damage smoke goes on.
void Finish(WorldView* view, ModuleInstance* m) {
  if (m->Object != nullptr) UpdateObjectTransform(m->Object);
  EmitDamageSmoke(view, m);
}

// Kinds 7 and 8.
void UpdateGun(WorldView* view, ModuleInstance* m, bool twin) {
  if (m->Object == nullptr || m->Unit == nullptr || OutOfAction(m)) return Finish(view, m);
  const Mount mount = PartsOf(m);
  const ModuleType* type = m->Type;
  const int32_t recoilReturn = type->Signed(MT_RECOIL_RETURN);
  const int32_t rolled = CountDown(Word(m, MOUNT_RELOAD));
  const int32_t returned = CountDown(Word(m, MOUNT_RECOIL));
  const int32_t returned2 = twin ? CountDown(Word(m, MOUNT_RECOIL_2)) : 0;
  if (mount.ownBarrel) {
    // The barrel rolls only by the reload ticks taken, so a shot is worth reload times roll rate:
    // 64 ticks at 0x400 make 0x10000, one full turn. Unsigned arithmetic lets a negative rate wrap
    // and the mask brings it back into range.
    mount.barrel->LocalYaw =
        int32_t((uint32_t(mount.barrel->LocalYaw) + uint32_t(rolled) * type->Word(MT_BARREL_ROLL)) & ANGLE_MASK);
    Recoil(mount.barrel, recoilReturn, -returned);
    if (twin) Recoil(mount.barrel2, recoilReturn, -returned2);
  }

  const Aiming aiming = AimMount(mount, m);
  if (!aiming.ready || Word(m, MOUNT_RELOAD) != 0) return Finish(view, m);
  const UnitTargetPoint& aim = aiming.aim;
  if (!AimWeaponAtTarget(aim.z, aim.y, aim.x, view, m)) return Finish(view, m);
  const int32_t recoil = type->Signed(MT_RECOIL);
  // The reload starts before the shot is created and does not depend on it: a model without a
  // muzzle point still reloads.
  Word(m, MOUNT_RELOAD) = Clamp32(int64_t(Word(m, MOUNT_RELOAD)) + type->Signed(MT_RELOAD));
  WorldObject* barrel = mount.barrel;
  const ModelTreeNode* node = mount.barrelNode;
  uint32_t recoilWord = MOUNT_RECOIL;
  if (twin) {
    // Even counts fire the second barrel.
    if ((m->MountState[MOUNT_SHOT_COUNTER] & 1) == 0) {
      barrel = mount.barrel2;
      node = mount.barrel2Node;
      recoilWord = MOUNT_RECOIL_2;
    }
    ++m->MountState[MOUNT_SHOT_COUNTER];
  }
  // The countdown gets the same number of ticks as the push back below, so the later returns
  // cancel the push exactly.
  Word(m, recoilWord) = Clamp32(int64_t(Word(m, recoilWord)) + recoil);
  if (mount.ownBarrel) Recoil(barrel, recoilReturn, recoil);
  Jolt(m, aiming.heading);
  FireShotFromModule(TargetRootModule(m->Unit), aim.z, aim.y, aim.x, type->Shot, barrel, node, view);
  Finish(view, m);
}

// Tube words hold 0 for loaded, a positive count of ticks while reloading, and -1 for a tube
// without a muzzle point. Without an object, type or model all tubes become -1 and the launcher
// never fires.
void InitGunMulti(const ModuleType*, ModuleInstance* m) {
  KindWord(m, GUN_MULTI_SALVO_GAP) = 0;
  const Mount mount = m->Object != nullptr && m->Type != nullptr ? PartsOf(m) : Mount{};
  const ModelResource* model = NodeModel(mount.barrelNode, mount.barrel);
  for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i)
    KindWord(m, i) = model != nullptr && FindModelPointEntry(i, POINT_KIND_MUZZLE, model) != nullptr ? 0 : -1;
}

struct BuildingScan {
  ModuleInstance* building;
};

void ScanVisit(void* argument, WorldObject* object) {
  GunBuildingScanCallback(static_cast<BuildingScan*>(argument)->building, object);
}

// The last living module of kind 10 in a depth-first walk.
ModuleInstance* LastPlainBuilding(ModuleInstance* m, ModuleInstance* found) {
  if (m == nullptr || m->Type == nullptr) return found;
  if (m->Type->Kind() == MODULE_KIND_PLAIN_BUILDING) found = m;
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) found = LastPlainBuilding(m->Slots[n].Module, found);
  return found;
}

// Squares of 33-bit differences: 128 bits, so that no distance overflows.
using Wide = unsigned __int128;
// Coordinates at opposite ends of the 32-bit range differ by 2^32 - 1. One such square still fits
// 64 bits, but the sum of two does not.
Wide HorizontalSquare(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const uint64_t dx = uint64_t(std::abs(int64_t(ax) - bx)), dy = uint64_t(std::abs(int64_t(ay) - by));
  return Wide(dx) * dx + Wide(dy) * dy;
}

// The shooter is the unit of the module that owns `object`, or null when it has no owner.
// Coordinates go in z, y, x order, here and in the functions that call it.
void CreateShotFrom(ModuleInstance* target, const Vector3& start, int32_t z, int32_t y, int32_t x, const ShotType* shot,
                    const WorldObject* object, WorldView* view) {
  const ModuleInstance* owner = static_cast<const ModuleInstance*>(object->Owner);
  UnitRecord* shooter = owner != nullptr ? owner->Unit : nullptr;
  CreateShot(target, shooter, z, y, x, start.z, start.y, start.x, shot, view);
}

}  // namespace

// Turns the short way round: a difference up to 0x8000 counts up, a larger one counts down. The
// present rate moves the part first and is raised afterwards, so a part at rest only gathers speed
// in its first step. A rate in the wrong direction is cut to 0 and that step does not move.
// Returns true inside the aimed window, even if the part is still turning.
bool TurnModuleTowards(WorldObject* object, ModuleInstance* m, int32_t target) {
  if (object == nullptr) return false;
  const int64_t r = int64_t(m->TurnRate) * Speed();
  const int64_t step = int64_t(m->Type->Signed(MT_TURN_ACCELERATION)) * Speed();
  const int64_t limit = m->Type->Signed(MT_TURN_RATE);
  const uint32_t d = (uint32_t(target) - uint32_t(object->LocalYaw)) & ANGLE_MASK;
  int64_t rate = m->TurnRate;
  int64_t yaw = object->LocalYaw;
  if (d <= 0x8000) {
    if (r < 0) {
      rate = 0;
    } else if (int64_t(d) <= r) {
      yaw = target;
      rate = 0;
    } else {
      yaw += r;
      rate = std::min(rate + step, limit);
    }
  } else {
    if (r > 0) {
      // `r` is zero or negative here and the way left is 0x10000 - d. From yaw 0x1000 to 0xF000, d
      // is 0xE000 and 0x2000 is left; with r at -0x2000 the test holds and the yaw lands on the
      // target instead of passing it.
      rate = 0;
    } else if (int64_t(d) >= r + 0x10000) {
      yaw = target;
      rate = 0;
    } else {
      yaw += r;
      rate = std::max(rate - step, -limit);
    }
  }
  m->TurnRate = Clamp32(rate);
  object->LocalYaw = int32_t(uint64_t(yaw) & ANGLE_MASK);
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
  const uint32_t off = (uint32_t(object->LocalYaw) - uint32_t(target)) & ANGLE_MASK;
  return off < uint32_t(MOUNT_AIMED_WINDOW) || off > uint32_t(0x10000 - MOUNT_AIMED_WINDOW);
}

// Works as TurnModuleTowards does, but pitch has limits and no wrap, so the plain difference gives
// the direction. The limits may come in either order. The result reports the pitch reached,
// measured from level, which AimMount compares with the launch pitch.
PitchStep TurnModuleTowardsAlt(WorldObject* object, ModuleInstance* m, int32_t target) {
  if (object == nullptr) return {false, 0};
  const ModuleType* type = m->Type;
  const int32_t low = type->Signed(MT_LOW_PITCH), high = type->Signed(MT_HIGH_PITCH);
  target = std::clamp(target, std::min(low, high), std::max(low, high));
  const int64_t r = int64_t(m->PitchRate) * Speed();
  const int64_t step = int64_t(type->Signed(MT_PITCH_ACCELERATION)) * Speed();
  const int64_t limit = type->Signed(MT_TRACK_SCROLL);  // the maximum pitch rate
  int64_t pitch = int64_t(object->LocalUpElevation) - UPRIGHT;
  const int64_t d = target - pitch;
  int64_t rate = m->PitchRate;
  if (d >= 0) {
    if (r < 0) {
      rate = 0;
    } else if (d <= r) {
      pitch = target;
      rate = 0;
    } else {
      pitch += r;
      rate = std::min(rate + step, limit);
    }
  } else {
    if (r > 0) {
      rate = 0;
    } else if (d >= r) {
      pitch = target;
      rate = 0;
    } else {
      pitch += r;
      rate = std::max(rate - step, -limit);
    }
  }
  m->PitchRate = Clamp32(rate);
  object->LocalUpElevation = Clamp32(pitch + UPRIGHT);
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
  const int64_t off = pitch - target;
  return {off > -MOUNT_AIMED_WINDOW && off < MOUNT_AIMED_WINDOW, Clamp32(pitch)};
}

// Any mount that can hit ends the unit's approach, but only the main weapon starts one, so several
// mounts do not order the unit to different places. An approach already under way is not ordered
// again each step. The firing flag chooses between the tethered move and the plain approach.
bool AimWeaponAtTarget(int32_t z, int32_t y, int32_t x, WorldView* view, ModuleInstance* m) {
  UnitRecord* unit = m->Unit;
  if (unit == nullptr) return false;
  const bool firing = (unit->AttackState & UNIT_ATTACK_FIRING) != 0;
  if (BallisticAim(z, y, x, view, m)) {
    if ((unit->OrderFlags & UNIT_ORDER_APPROACH) != 0) {
      if (firing) EndTetheredMove(unit);
      else EndApproach(unit);
    }
    return true;
  }
  if (IsMainWeapon(m) && (unit->OrderFlags & UNIT_ORDER_APPROACH) == 0) {
    if (firing) OrderTetheredMove(y, x, unit);
    else OrderApproachPoint(y, x, unit);
  }
  return false;
}

void FireShotFromModule(ModuleInstance* target, int32_t z, int32_t y, int32_t x, const ShotType* shot,
                        WorldObject* barrel, const ModelTreeNode* barrelNode, WorldView* view) {
  if (barrel == nullptr) return;
  // The mount has turned and recoiled since the last transform; without this the muzzle points
  // would come from the old pose.
  UpdateObjectTransform(barrel);
  const ModelResource* model = NodeModel(barrelNode, barrel);
  if (model == nullptr) return;
  const ModelPoint* points = reinterpret_cast<const ModelPoint*>(ModelBytes(model) + model->PointTable);
  const Vector3 base = PositionOf(barrel);
  for (uint32_t i = 0; i < model->PointCount; ++i) {
    // The low four bits of a key are the point's kind, the bits above them its index. All muzzles
    // fire here, whatever their index.
    if ((points[i].Key & 0xF) != POINT_KIND_MUZZLE) continue;
    const Vector3 muzzle = TransformModelPoint(&points[i], barrel);
    // Parallel muzzles fire parallel shots.
    const int32_t tx = Clamp32(int64_t(x) + muzzle.x - base.x), ty = Clamp32(int64_t(y) + muzzle.y - base.y);
    CreateShotFrom(target, muzzle, z, ty, tx, shot, barrel, view);
  }
}

// Fires one muzzle, chosen by index, straight at the given point without the parallel shift. False
// means no shot was created, and UpdateGunMulti then retires the tube.
bool FireShotFromModuleAlt(ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle,
                             const ShotType* shot, WorldObject* barrel, const ModelTreeNode* barrelNode,
                             WorldView* view) {
  if (barrel == nullptr) return false;
  UpdateObjectTransform(barrel);
  const ModelPoint* point = FindModelPointEntry(muzzle, POINT_KIND_MUZZLE, NodeModel(barrelNode, barrel));
  if (point == nullptr) return false;
  CreateShotFrom(target, TransformModelPoint(point, barrel), z, y, x, shot, barrel, view);
  return true;
}

// Scores the visible units of other players and, if the best one lies close enough to the aim
// point, moves the aim to its centre. The target module handed to the shots stays the one passed
// in. Without a firing unit the search is skipped and the shots go to the given point.
void FireShotSalvo(ModuleInstance* target, int32_t z, int32_t y, int32_t x, uint32_t muzzle, const ShotType* shot,
                   WorldObject* object, const ModelTreeNode* node, WorldView* view) {
  if (object == nullptr || view == nullptr) return;
  const ModuleInstance* firing = static_cast<const ModuleInstance*>(object->Owner);
  UnitRecord* unit = firing != nullptr ? firing->Unit : nullptr;
  bool snapped = false;
  if (unit != nullptr) {
    int64_t total = 0;
    for (const int32_t sum : unit->AttackSums) total += sum;
    const uint32_t xMask = TerrainQueries.MakeBandMask(TARGET_BAND_MARGIN, x);
    const uint32_t yMask = TerrainQueries.MakeBandMask(TARGET_BAND_MARGIN, y);
    const uint32_t range = unit->WeaponRange;
    int64_t best = 0;
    WorldObject* chosen = nullptr;
    int32_t chosenRadius = 0;
    for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) {
      if (o->Class != WORLD_CLASS_UNIT || o == object) continue;
      const ModuleInstance* m = static_cast<const ModuleInstance*>(o->Owner);
      UnitRecord* candidate = UnitOfObject(o);
      if (m == nullptr || (m->Flags & MODULE_OUT_OF_ACTION) != 0 || candidate == nullptr) continue;
      if (candidate->Player == 0 || candidate->Player == unit->Player || IsTemporaryUnit(candidate)) continue;
      const ModuleInstance* root = ModuleAt(candidate->RootModule);
      const int32_t radius = root != nullptr && root->Type != nullptr ? root->Type->Signed(MT_FOOTPRINT_RADIUS) : 0;
      // WeaponRange stands in for the candidate's footprint radius while scoring. The loop must
      // not return early, or the unit would keep a wrong range.
      unit->WeaponRange = uint32_t(std::max(radius, 0));
      const TargetScore scored = ScoreTargetCandidate(best, total, yMask, xMask, candidate, unit, view);
      // `best` starts at 0, so a candidate needs a positive score; on a tie the earlier one in the
      // list stays.
      if (scored.score > best) {
        best = scored.score;
        chosen = o;
        chosenRadius = radius;
      }
    }
    unit->WeaponRange = range;  // the scoring borrowed it
    if (chosen != nullptr) {
      // distance - radius <= snap, as squares: radius + snap is at most 2^32.
      const int64_t reach = int64_t(chosenRadius) + SALVO_SNAP_DISTANCE;
      if (reach >= 0 && HorizontalSquare(chosen->Transform.t[0], chosen->Transform.t[1], x, y) <=
                            Wide(uint64_t(reach)) * Wide(uint64_t(reach))) {
        x = chosen->Transform.t[0];
        y = chosen->Transform.t[1];
        z = chosen->Transform.t[2];
        snapped = true;
      }
    }
  }
  UpdateObjectTransform(object);
  const ModelResource* model = NodeModel(node, object);
  if (model == nullptr) return;
  const ModelPoint* points = reinterpret_cast<const ModelPoint*>(ModelBytes(model) + model->PointTable);
  const Vector3 base = PositionOf(object);
  const uint32_t key = (muzzle << 4) | POINT_KIND_MUZZLE;
  for (uint32_t i = 0; i < model->PointCount; ++i) {
    if (points[i].Key != key) continue;
    const Vector3 start = TransformModelPoint(&points[i], object);
    // After a snap all shots meet at the unit's centre; otherwise they fly parallel, as in
    // FireShotFromModule.
    const int32_t tx = snapped ? x : Clamp32(int64_t(x) + start.x - base.x);
    const int32_t ty = snapped ? y : Clamp32(int64_t(y) + start.y - base.y);
    CreateShotFrom(target, start, z, ty, tx, shot, object, view);
  }
}

// Called for each object of the scan; leaves its findings in the building's KindState words for
// UpdateGunBuilding to read. Later finds overwrite earlier ones, so the target is the last that
// qualifies, not the nearest.
void GunBuildingScanCallback(ModuleInstance* building, WorldObject* object) {
  const WorldObject* own = building->Object;
  if (own == nullptr || object == nullptr) return;
  if (object->Class == WORLD_CLASS_SHOT) {
    const ShotInstance* shot = static_cast<const ShotInstance*>(object->Owner);
    // Compares the shot's type, not who fired it: any shot of this type met in the scan makes the
    // building hold its fire.
    if (shot != nullptr && ShotTypeOf(shot) == building->Type->Shot) KindWord(building, GUN_BUILDING_OWN_SHOT) = 1;
    return;
  }
  if (object->Class != WORLD_CLASS_UNIT || building->Unit == nullptr) return;
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || IsTemporaryUnit(unit) || unit->Player == 0 || unit->Player == building->Unit->Player) return;
  // Buildings keep the peace their owner keeps.
  if (TestPlayerFlag(unit->Player, building->Unit->Player)) return;
  // A type without a shot record has range 0. Only the horizontal distance counts, and a target
  // exactly at the range is still in reach.
  const int64_t range = building->Type->Shot != nullptr && building->Type->Shot->Record != nullptr
                            ? RecordSigned(building->Type->Shot->Record, ST_RANGE)
                            : 0;
  if (range < 0 || HorizontalSquare(object->Transform.t[0], object->Transform.t[1], own->Transform.t[0],
                                    own->Transform.t[1]) > Wide(uint64_t(range)) * Wide(uint64_t(range)))
    return;
  ModuleInstance* found = LastPlainBuilding(ModuleAt(unit->RootModule), nullptr);
  if (found != nullptr && (found->Flags & MODULE_OUT_OF_ACTION) == 0)
    building->KindState[GUN_BUILDING_TARGET] = ModuleReference(found);
}

void UpdateGunA(WorldView* view, ModuleInstance* module) { UpdateGun(view, module, false); }
void UpdateGunB(WorldView* view, ModuleInstance* module) { UpdateGun(view, module, true); }

// Reloads all tubes at once but fires at most one per step, the lowest loaded one, with a gap
// between shots.
void UpdateGunMulti(WorldView* view, ModuleInstance* m) {
  if (m->Object == nullptr || m->Unit == nullptr || OutOfAction(m)) return Finish(view, m);
  const Mount mount = PartsOf(m);
  for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i) {
    int32_t& tube = KindWord(m, i);
    if (tube < 0) continue;  // no muzzle: never loads
    tube -= Speed();
    if (tube < 0) {
      tube = 0;
      // Shows the loaded shot in its tube. A tube waiting at 0 drops below it again each step, so
      // its bit is simply set anew.
      mount.barrel->PartMask |= 1u << i;
    }
  }
  int32_t& gap = KindWord(m, GUN_MULTI_SALVO_GAP);
  gap = std::max(gap - Speed(), 0);
  const Aiming aiming = AimMount(mount, m);
  if (!aiming.ready || gap != 0) return Finish(view, m);
  const UnitTargetPoint& aim = aiming.aim;
  if (!AimWeaponAtTarget(aim.z, aim.y, aim.x, view, m)) return Finish(view, m);
  for (uint32_t i = 0; i < GUN_MULTI_TUBES; ++i) {
    int32_t& tube = KindWord(m, i);
    if (tube != 0) continue;
    tube = m->Type->Signed(MT_RELOAD);
    // On success the loop stops after this tube. On failure the tube is set to -1 for good and the
    // next loaded one gets its turn in the same step.
    if (FireShotFromModuleAlt(TargetRootModule(m->Unit), aim.z, aim.y, aim.x, i, m->Type->Shot, mount.barrel,
                              mount.barrelNode, view)) {
      // This kind uses the recoil column as the ticks between two tubes; its barrel does not
      // recoil.
      gap = std::max(m->Type->Signed(MT_RECOIL), 0);
      Jolt(m, aiming.heading);
      mount.barrel->PartMask &= ~(1u << i);
      break;
    }
    tube = -1;
  }
  Finish(view, m);
}

// Has no turning mount: once loaded it scans the world and fires at the target's present position,
// without lead. With no target it stays loaded and scans again next step.
void UpdateGunBuilding(WorldView* view, ModuleInstance* m) {
  WorldObject* root = m->Object;
  if (root != nullptr && m->Unit != nullptr && !OutOfAction(m)) {
    int32_t& reload = Word(m, MOUNT_RELOAD);
    reload = std::max(reload - Speed(), 0);
    if (reload == 0) {
      root->PartMask |= LOADED_SHOT_PART;
      BuildingScan scan{m};
      ForEachWorldObject(view, ScanVisit, &scan);
      ModuleInstance* target = ModuleAt(m->KindState[GUN_BUILDING_TARGET]);
      if (target != nullptr && target->Object != nullptr && KindWord(m, GUN_BUILDING_OWN_SHOT) == 0) {
        reload = Clamp32(int64_t(reload) + m->Type->Signed(MT_RELOAD));
        root->PartMask &= ~LOADED_SHOT_PART;
        const Vector3 at = PositionOf(target->Object);
        FireShotFromModule(target, at.z, at.y, at.x, m->Type->Shot, root, ModelNodeAt(m->Type->RootNode), view);
      }
    }
  }
  // Cleared on each pass, also when out of action, so that the next scan does not start with an
  // old target or an old shot mark.
  m->KindState[GUN_BUILDING_TARGET] = 0;
  m->KindState[GUN_BUILDING_OWN_SHOT] = 0;
  Finish(view, m);
}

void AnimateMount(WorldView* view, ModuleInstance* module) {
  if (module->TurnRate != 0 || module->PitchRate != 0) LoopModuleSound(module, MT_TURN_SOUND, view);
}

// The launcher and the gun building get no Animate routine here, so their turning makes no sound
// through AnimateMount; the two plain mount kinds get only that routine.
void InstallWeaponRoutines() {
  ModuleKindTable.Update[MODULE_KIND_GUN_A] = UpdateGunA;
  ModuleKindTable.Update[MODULE_KIND_GUN_B] = UpdateGunB;
  ModuleKindTable.Update[MODULE_KIND_GUN_MULTI] = UpdateGunMulti;
  ModuleKindTable.Update[MODULE_KIND_GUN_BUILDING] = UpdateGunBuilding;
  ModuleKindTable.Init[MODULE_KIND_GUN_MULTI] = InitGunMulti;
  for (const uint32_t kind : {MODULE_KIND_MOUNT_A, MODULE_KIND_MOUNT_B, MODULE_KIND_GUN_A, MODULE_KIND_GUN_B})
    ModuleKindTable.Animate[kind] = AnimateMount;
}
