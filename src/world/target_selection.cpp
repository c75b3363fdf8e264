/*
 * Chooses what a unit attacks or repairs and issues the order. UpdateTarget decides whether a new
 * choice is due, SelectBestTarget walks the view's visible list with cheap rejections first, and
 * ScoreTargetCandidate weighs each survivor against the best score so far. The sign of the summed
 * attack values steers the choice: positive looks for hostile units, negative for damaged units of
 * the same player, and zero ends the search. Hostility, orders and the line-of-fire test go
 * through the TargetSelectionCalls table.
 */
#include "world/target_selection.h"

#include <algorithm>
#include <climits>

#include "platform/fixed_math.h"
#include "shared/world_object.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/units.h"

namespace {

// Numbers out of range read as a clear bit, which IsHostile turns into hostile.
bool PeaceMaskBit(uint32_t bit, uint32_t player) {
  return player < PLAYER_COUNT && bit < 32 && (PlayerRecords[player].PeaceMask >> bit & 1) != 0;
}
void NoAttackOrder(UnitRecord*, UnitRecord*) {}
bool AlwaysReaches(int32_t, int32_t, int32_t, WorldView*, ModuleInstance*) { return true; }

const ModuleType* RootType(const UnitRecord* unit) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  return root != nullptr ? root->Type : nullptr;
}

// Armour classes index the attack sums; a class outside 0..7 wraps into them.
uint32_t ArmourClass(const ModuleType* type) { return type->Word(MT_ARMOUR_CLASS) & (UNIT_ATTACK_SUMS - 1); }

int64_t TargetValueOfKind(uint32_t kind) { return kind < MODULE_KIND_COUNT ? KindTargetValue[kind] : 0; }

bool IsHostile(uint32_t towards, uint32_t player) { return !TargetSelectionCalls.TestPlayerFlag(towards, player); }

bool SeenNowBy(const UnitRecord* unit, uint32_t player) {
  // Each player has two bits and the upper one is read: player 3 uses bit 7.
  return player < PLAYER_COUNT && (unit->VisibilityPairs >> (2 * player + 1) & 1) != 0;
}

// sqrt(reach^2 - dx^2 - dy^2) x 1536 / range; -1 beyond reach. A weapon range
// of 0 gives the term 0 (no division by zero).
int64_t ClosenessTerm(uint32_t range, const int32_t* from, const int32_t* to) {
  // A 32-bit range plus the margin can pass 64 bits once squared, hence the 128-bit arithmetic.
  // With range 16384 the reach is 24576, so a target at the same spot scores 24576 x 1536 / 16384
  // = 2304, falling to 0 at the edge of reach. Height is ignored.
  const __int128 reach = __int128(range) + TARGET_REACH_MARGIN;
  const __int128 dx = __int128(to[0]) - from[0];
  const __int128 dy = __int128(to[1]) - from[1];
  const __int128 r = reach * reach - dx * dx - dy * dy;
  if (r < 0) return -1;
  if (range == 0) return 0;
  const uint64_t clamped = r > __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(r);
  return int64_t(SquareRoot64(clamped)) * TARGET_CLOSENESS_WEIGHT / int64_t(range);
}

// The first weapon: the module in the root's first child slot, else its second.
ModuleInstance* FirstWeapon(const ModuleInstance* root) {
  const uint32_t slots = std::min(root->ChildCount, MODULE_CHILD_SLOTS);
  for (uint32_t i = 0; i < slots && i < 2; ++i)
    if (root->Slots[i].Module != nullptr) return root->Slots[i].Module;
  return nullptr;
}

Vector3 AimPoint(const WorldObject* object, const ModuleType* type) {
  if (type->Kind() == MODULE_KIND_SALVO_VEHICLE && AttachmentSlots(object) > 0 && object->Attachments[0] != nullptr) {
    const int32_t* t = object->Attachments[0]->Transform.t;
    return {t[0], t[1], t[2]};
  }
  const int32_t* t = object->Transform.t;
  return {t[0], t[1], int32_t(int64_t(t[2]) + type->Signed(MT_AIM_HEIGHT))};
}

}  // namespace

TargetSelectionRoutines TargetSelectionCalls = {
    .TestPlayerFlag = PeaceMaskBit,
    .OrderAttackUnit = NoAttackOrder,
    .BallisticAim = AlwaysReaches,
};

// The masks come y before x. A score that does not beat bestSoFar is returned before the ballistic
// test, so it is good only for being rejected.
TargetScore ScoreTargetCandidate(int64_t bestSoFar, int64_t total, uint32_t yMask, uint32_t xMask,
                                 UnitRecord* target, UnitRecord* attacker, WorldView* view) {
  const WorldObject* targetObject = UnitObject(view, target);
  const WorldObject* attackerObject = UnitObject(view, attacker);
  const ModuleType* targetType = RootType(target);
  ModuleInstance* attackerRoot = ModuleAt(attacker->RootModule);
  if (targetObject == nullptr || attackerObject == nullptr || targetType == nullptr || attackerRoot == nullptr ||
      attackerRoot->Type == nullptr)
    return {0, false};
  if (!BandMasksOverlap(targetObject->BandMaskX, targetObject->BandMaskY, xMask, yMask)) return {0, false};
  if (IsHostile(target->Player, attacker->Player) != (total > 0)) return {0, false};

  const int64_t closeness = ClosenessTerm(attacker->WeaponRange, attackerObject->Transform.t, targetObject->Transform.t);
  if (closeness < 0) return {0, false};
  int64_t score = closeness;

  // Each side's attack sum is looked up by the other side's armour class.
  int64_t threat = target->AttackSums[ArmourClass(attackerRoot->Type)];
  int64_t effect = attacker->AttackSums[ArmourClass(targetType)];
  const bool harmless = threat == 0;
  if (effect == 0) return {0, harmless};
  // A negative effect is a repair: its size counts, and the target's own threat does not.
  if (effect < 0) {
    threat = 0;
    effect = -effect;
  }
  score += TargetValueOfKind(targetType->Kind()) * TARGET_KIND_WEIGHT;
  const int64_t health = UnitHealthRatioValue(target);
  if (total < 0 && health >= TARGET_HEALTH_WHOLE) return {0, harmless};
  // Divided by the unit, the weights are 32 per point of threat, 18 per point of effect and 1.0625
  // per unit of lost health. Threat 10, effect 20 and half health add 320 + 360 + 2176 = 2856.
  score += threat * TARGET_THREAT_WEIGHT / TARGET_WEIGHT_UNIT + effect * TARGET_EFFECT_WEIGHT / TARGET_WEIGHT_UNIT +
           (TARGET_HEALTH_WHOLE - health) * TARGET_DAMAGE_WEIGHT / TARGET_WEIGHT_UNIT;
  if (threat == 0) score /= 4;
  if (score <= bestSoFar) return {score, harmless};

  // Only a would-be best pays for the ballistic test.
  ModuleInstance* weapon = FirstWeapon(attackerRoot);
  if (weapon == nullptr) return {score, harmless};
  const Vector3 aim = AimPoint(targetObject, targetType);
  if (!TargetSelectionCalls.BallisticAim(aim.z, aim.y, aim.x, view, weapon)) {
    // Without a line of fire, an attacker whose acceleration is 0 gives the target up, while
    // others keep it at a quarter of its score.
    score = attackerRoot->Type->Word(MT_ACCELERATION) == 0 ? 0 : score / 4;
  }
  return {score, harmless};
}

TargetChoice SelectBestTarget(WorldView* view, UnitRecord* unit) {
  TargetChoice choice{nullptr, 0, false};
  for (const int32_t sum : unit->AttackSums) choice.total += sum;
  const WorldObject* own = UnitObject(view, unit);
  if (choice.total == 0 || own == nullptr) return choice;
  // This margin is twice the reach margin, so the coarse box is wider than the reach ClosenessTerm
  // accepts.
  const int32_t half = int32_t(std::min<int64_t>(int64_t(TARGET_BAND_MARGIN) + unit->WeaponRange, INT32_MAX));
  const uint32_t xMask = MakeBandMask(half, own->Transform.t[0]);
  const uint32_t yMask = MakeBandMask(half, own->Transform.t[1]);
  int64_t bestScore = 0;
  for (WorldObject* object = view->VisibleList; object != nullptr; object = object->Next) {
    // The coarse overlap first: it rejects nearly every unit of a large map at
    // the cost of two reads, and changes nothing that the skips below decide.
    if (!BandMasksOverlap(object->BandMaskX, object->BandMaskY, xMask, yMask)) continue;
    UnitRecord* candidate = UnitOfObject(object);
    if (candidate == nullptr || IsTemporaryUnit(candidate)) continue;
    const ModuleInstance* root = ModuleAt(candidate->RootModule);
    if (root == nullptr || (root->Flags & MODULE_OUT_OF_ACTION) != 0) continue;
    if (choice.total < 0 && (root->Flags & MODULE_NO_SELF_REPAIR) != 0) continue;
    if (candidate->Player == 0) continue;
    if (choice.total > 0 ? candidate->Player == unit->Player : candidate->Player != unit->Player || candidate == unit)
      continue;
    if (!SeenNowBy(candidate, unit->Player)) continue;
    const TargetScore scored = ScoreTargetCandidate(bestScore, choice.total, yMask, xMask, candidate, unit, view);
    // Strictly greater keeps the earlier unit in list order on a tie, and starting from 0 shuts
    // out rejected candidates.
    if (scored.score > bestScore) {
      bestScore = scored.score;
      choice.best = candidate;
      choice.harmless = scored.harmless;
    }
  }
  return choice;
}

void UpdateTarget(WorldView* view, UnitRecord* unit) {
  if ((unit->AttackState & UNIT_ATTACK_ACKED) != 0) return;
  if (unit->AttackCountdown > 0 && (unit->AttackState & (UNIT_ATTACK_TARGET | UNIT_ATTACK_GROUND)) != 0) return;
  const TargetChoice choice = SelectBestTarget(view, unit);
  // Unarmed: never selects and never changes its target.
  if (choice.total == 0) return;
  const UnitRef best = UnitReference(choice.best);
  // The same winner only extends the hold; no new order is issued.
  if (best != 0 && best == unit->Target) {
    unit->AttackCountdown = TARGET_KEEP_TICKS;
    return;
  }
  // With no enemy to choose, the unit falls back to its ordered target. If that leaves it without
  // a target, the bit set here makes later calls return at the top until it is cleared.
  if (best == 0 && choice.total > 0) {
    TargetSelectionCalls.OrderAttackUnit(UnitAt(unit->OrderedTarget), unit);
    if ((unit->AttackState & UNIT_ATTACK_TARGET) == 0) unit->AttackState |= UNIT_ATTACK_ACKED;
    return;
  }
  // A repair unit with no candidate also arrives here and passes null, which clears its target.
  TargetSelectionCalls.OrderAttackUnit(choice.best, unit);
  unit->AttackState |= UNIT_ATTACK_FIRING;
  unit->AttackCountdown = choice.harmless ? TARGET_NEW_HARMLESS_TICKS : TARGET_NEW_TICKS;
}
