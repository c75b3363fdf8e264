/*
 * Takes hit points from modules, or gives them back when the damage is negative, and works out a
 * unit's health, power demand and capabilities from its module tree. A destroyed module hands its
 * excess to its parent, which may fall in turn, up to the root. Losing a root is what counts as
 * losing the unit or building. DamageUnit splits a hit over two DamageModuleTree calls, while
 * DamageModule is the plain step that carries excess upwards and surplus repair downwards.
 */
#include "world/damage.h"

#include <algorithm>

#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_records.h"
#include "world/unit_services.h"
#include "world/shots.h"
#include "world/type_files.h"
#include "world/units.h"

namespace {

constexpr uint32_t TYPE_FLAG_CHILD_DEMAND = 0x80;

// Goes through the object tree, where a parent's owner need not be a known module; then the result
// is null. Such a module isn't a root either, so its excess is dropped and no loss is counted.
ModuleInstance* ParentModule(const ModuleInstance* m) {
  if (m->Object == nullptr || m->Object->Parent == nullptr) return nullptr;
  auto* parent = static_cast<ModuleInstance*>(m->Object->Parent->Owner);
  return ModuleReference(parent) != 0 && parent != m ? parent : nullptr;
}

bool IsRoot(const ModuleInstance* m) { return m->Object != nullptr && m->Object->Parent == nullptr; }

int32_t Maximum(const ModuleInstance* m) { return m->Type != nullptr ? m->Type->Signed(MT_MAX_HIT_POINTS) : 0; }

bool IsBuilding(const ModuleInstance* m) { return m->Type != nullptr && IsBuildingKind(m->Type->Kind()); }

PlayerRecord* PlayerOf(uint32_t player) { return player < PLAYER_COUNT ? &PlayerRecords[player] : nullptr; }

// Hit points less a damage, without overflow; true when they stay above 0.
bool Subtract(ModuleInstance* m, int32_t damage) {
  // The lower bound stops one above INT32_MIN because Destroy negates the result, and INT32_MIN
  // has no positive counterpart.
  const int64_t left = int64_t(m->HitPoints) - damage;
  m->HitPoints = int32_t(std::clamp<int64_t>(left, INT32_MIN + 1, INT32_MAX));
  return m->HitPoints > 0;
}

// The module is out of action; its parent takes the excess.
void Destroy(ModuleInstance* m) {
  // With 30 hit points and 50 damage the module stood at -20, so 20 goes on. An exact kill passes
  // 0, which still restarts the parent's repair delay.
  const int32_t excess = -m->HitPoints;
  m->Flags |= MODULE_OUT_OF_ACTION;
  m->DestroyedMarker = m;
  m->HitPoints = 0;
  if (ModuleInstance* parent = ParentModule(m)) DamageModule(excess, parent);
}

// Only kind 0 with movement class 0 tips over; other modules keep their up direction.
void FallOver(int32_t angle, ModuleInstance* m) {
  if (m->Type != nullptr && m->Type->Kind() == 0 && m->Type->Word(MT_MOVEMENT_CLASS) == 0 && m->Object != nullptr)
    m->Object->UpAzimuth = angle;
}

// Player 0 keeps no loss tally.
void CountLoss(const ModuleInstance* m, bool building) {
  if (m->Unit == nullptr || m->Unit->Player == 0) return;
  if (PlayerRecord* p = PlayerOf(m->Unit->Player)) ++(building ? p->BuildingsLost : p->UnitsLost);
}

}  // namespace

void DamageModule(int32_t damage, ModuleInstance* m) {
  if (m == nullptr) return;
  m->RepairDelay = DAMAGE_REPAIR_DELAY;
  // A module already at 0 stays there: repair can't bring it back, and its loss isn't counted
  // twice.
  if (m->HitPoints <= 0) return;
  if (Subtract(m, damage)) {
    m->HitPoints = std::min(m->HitPoints, Maximum(m));
    return;
  }
  const bool root = IsRoot(m);
  Destroy(m);
  if (root) CountLoss(m, IsBuilding(m));
}

void DamageModuleByAttacker(int32_t angle, int32_t damage, ModuleInstance* m) {
  if (m == nullptr) return;
  const bool wasAlive = m->HitPoints > 0;
  DamageModule(damage, m);
  // Tips the root only on the hit that destroys it, so later hits on the wreck don't turn it
  // again.
  if (wasAlive && m->HitPoints <= 0 && IsRoot(m)) FallOver(angle, m);
}

void DamageModuleTree(int32_t angle, uint32_t attacker, int32_t damage, ModuleInstance* m) {
  if (m == nullptr) return;
  // Repair is redirected to the unit's root, whichever module was named, and reaches a child only
  // as surplus.
  if (damage < 0 && m->Unit != nullptr) {
    if (ModuleInstance* root = ModuleAt(m->Unit->RootModule); root != nullptr && root->Object != nullptr) m = root;
  }
  m->RepairDelay = DAMAGE_REPAIR_DELAY;
  if (m->HitPoints <= 0) return;
  if (Subtract(m, damage)) {
    const int32_t maximum = Maximum(m);
    if (m->HitPoints < maximum) return;
    // At 90 of 100 hit points, a damage of -30 gives 120, so the surplus is -20 and the module is
    // set back to 100. The first child not at its maximum gets it all; what that child can't use
    // is lost, as DamageModule caps it.
    const int64_t surplus = int64_t(maximum) - m->HitPoints;  // 0 or less: negative damage for a child
    m->HitPoints = maximum;
    for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
      ModuleInstance* child = m->Slots[n].Module;
      if (child == nullptr || child->HitPoints == Maximum(child)) continue;
      DamageModule(int32_t(std::max<int64_t>(surplus, INT32_MIN + 1)), child);
      break;
    }
    return;
  }
  const bool root = IsRoot(m);
  Destroy(m);
  if (!root) return;
  FallOver(angle, m);
  if (m->Unit == nullptr || m->Unit->Player == 0) return;
  const bool building = IsBuilding(m);
  CountLoss(m, building);
  // The attacker is credited only here, when the module hit directly is the root. A root felled by
  // a child's excess goes through DamageModule, which knows no attacker.
  if (PlayerRecord* a = PlayerOf(attacker)) ++(building ? a->BuildingsDestroyed : a->UnitsDestroyed);
}

void DamageUnit(int32_t angle, uint32_t attacker, int32_t damage, ModuleInstance* m) {
  if (m == nullptr) return;
  // The second part is the remainder, so no point is lost to rounding: 7 becomes 3 for the module
  // and 4 for the parent. A root takes both parts itself. If the first part destroys the module,
  // its excess reaches the parent as well.
  const int32_t half = damage >> 1;
  DamageModuleTree(angle, attacker, half, m);
  ModuleInstance* parent = ParentModule(m);
  DamageModuleTree(angle, attacker, int32_t(int64_t(damage) - half), parent != nullptr ? parent : m);
}

// Scales the module's own share by the average of one whole and its children's ratios. At 50 of
// 100 with one child at half, that is 0.5 * (1 + 0.5) / 2, or 0.375 of whole. A module at 0 gives
// 0 whatever its children have.
TreeHealth ModuleTreeHealthRatio(const ModuleInstance* m) {
  if (m == nullptr) return {0, TREE_HEALTH_WHOLE};
  int64_t sum = TREE_HEALTH_WHOLE, count = 1;
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
    if (m->Slots[n].Module == nullptr) continue;
    sum += ModuleTreeHealthRatio(m->Slots[n].Module).ratio;
    ++count;
  }
  // A type without hit points counts as whole; the product is wide.
  const int64_t maximum = Maximum(m);
  if (maximum <= 0) return {int32_t(std::clamp<int64_t>(sum / count, INT32_MIN, INT32_MAX)), TREE_HEALTH_WHOLE};
  const int64_t ratio = int64_t(m->HitPoints) * sum / (count * maximum);
  return {int32_t(std::clamp<int64_t>(ratio, INT32_MIN, INT32_MAX)), TREE_HEALTH_WHOLE};
}

// Looks one level down only. A powered root of 10 with an unpowered child of 5 gives a total of 15
// and 10 powered, provided the root's type has the child flag.
TreeDemand ModuleTreePowerDemand(const ModuleInstance* m) {
  TreeDemand demand{0, 0};
  if (m == nullptr) return demand;
  auto add = [&demand](const ModuleInstance* x) {
    demand.total += x->PowerDemand;
    if ((x->Flags & MODULE_UNPOWERED) == 0) demand.powered += x->PowerDemand;
  };
  add(m);
  if (m->Type != nullptr && (m->Type->Flags() & TYPE_FLAG_CHILD_DEMAND) != 0) {
    for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n)
      if (m->Slots[n].Module != nullptr) add(m->Slots[n].Module);
  }
  return demand;
}

// Merges this module and its subtree into the unit. Ranges only rise and attack sums add up, so
// the unit's fields must be reset before a fresh pass from the root; a second pass without that
// would double the sums.
void RecomputeUnitCapabilities(ModuleInstance* m) {
  if (m == nullptr || m->Type == nullptr || m->Unit == nullptr) return;
  UnitRecord* unit = m->Unit;
  const ModuleType* type = m->Type;
  unit->RadarRange = std::max(unit->RadarRange, type->Word(MT_RADAR_RANGE));
  const uint32_t sight = (m->Flags & MODULE_UNPOWERED) != 0 ? type->Word(MT_UNPOWERED_SIGHT) : type->Word(MT_SIGHT_RANGE);
  unit->SightRange = std::max(unit->SightRange, sight);
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  if (m->Object != nullptr && root != nullptr && root->Object != nullptr) {
    // Measured from the root's position: a module at 300 over a root at 100 with a reach of 50
    // gives 250. The 64-bit sum is clamped so that it can't wrap.
    const int64_t reach =
        int64_t(m->Object->Transform.t[2]) - root->Object->Transform.t[2] + type->Signed(MT_REACH_HEIGHT);
    unit->ViewHeight = std::max(unit->ViewHeight, int32_t(std::clamp<int64_t>(reach, INT32_MIN, INT32_MAX)));
  }
  if (type->Word(MT_RELOAD) != 0 && type->Shot != nullptr && type->Shot->Record != nullptr) {
    // Compared as signed numbers, so a negative shot range can't win as a huge unsigned one.
    unit->WeaponRange = uint32_t(std::max(int32_t(unit->WeaponRange), ShotRange(type->Shot)));
    for (uint32_t a = 0; a < UNIT_ATTACK_SUMS; ++a) {
      const int64_t sum = int64_t(unit->AttackSums[a]) + RecordSigned(type->Shot->Record, ST_DAMAGE + 4 * a);
      unit->AttackSums[a] = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    }
  }
  // The slot limit keeps a larger child count from reading past Slots; an empty slot returns at
  // the null check on top.
  for (uint32_t n = 0; n < m->ChildCount && n < MODULE_CHILD_SLOTS; ++n) RecomputeUnitCapabilities(m->Slots[n].Module);
}
