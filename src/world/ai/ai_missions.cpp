/*
 * Gives a computer player's units their work: moves to explore or defend, a shared group for
 * attacks, and sites for builders to drive to. AssignAiUnitMissions empties AiAttackGroup and
 * refills it through ChooseAiUnitMission, so it has to run before LaunchAiAttacks, which sends the
 * whole group at one target. Both read AiWorkLists, which must already be filled; entries are raw
 * words whose layout differs by list. MissionCountdown links the passes: orders set it, and later
 * passes count it down before a busy unit is reconsidered.
 */
#include "world/ai/ai_missions.h"

#include <cstdlib>

#include "platform/fixed_math.h"
#include "shared/world_object.h"
#include "world/ai/ai_parameters.h"
#include "world/ai/ai_placement.h"
#include "world/ai/ai_turn.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_records.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

constexpr uint32_t BUSY_ORDER_FLAGS = UNIT_ORDER_MOVING | UNIT_ORDER_HELD | UNIT_ORDER_ARRIVED;
constexpr int32_t GROUP_STRENGTH = 0x200;
constexpr uint32_t HEALTH_SIXTEENTHS = 16;
constexpr uint32_t ATTACK_STATE_ACKED = 0x4;
constexpr int32_t AI_ATTACK_TICKS = 32;
constexpr int64_t TRAVEL_STOP_DISTANCE = 0x1B03;
constexpr int32_t BASELESS_DRIVE = 0x2D05;
constexpr uint32_t ARMY_PRODUCER_A = 0x14A;

const AiWorkList& List(uint32_t n) { return AiWorkLists[n]; }
// There is no bounds check: the index must stay below the list's count.
uint32_t* Entry(uint32_t n, uint32_t i) { return AiWorkLists[n].entries + i * AiWorkLists[n].entryWords; }
int64_t Parameter(uint32_t offset) { return AiParameter(offset); }
int64_t Manhattan(int64_t dx, int64_t dy) { return std::llabs(dx) + std::llabs(dy); }
int64_t Max0(int64_t v) { return v < 0 ? 0 : v; }
int64_t Wrap(int64_t v) { return int64_t(uint64_t(v)); }

const WorldObject* ObjectOf(const UnitRecord* unit) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  return root != nullptr ? root->Object : nullptr;
}

// A mission term: the nearness to a point above its limit, weighted, as an
// unsigned word shifted by 12, times the unit's weight for the mission.
int64_t MissionScore(int64_t limit, int64_t distance, int64_t weight, uint32_t extra, int32_t unitWeight) {
  // Past the limit the nearness is 0 and extra alone counts. For example, limit 20480, distance
  // 4096, weight 2 and extra 0 give 32768, shifted to 8, and a unit weight of 3 makes 24. The cut
  // to 32 bits means that larger products wrap.
  const uint32_t word = uint32_t(uint64_t(Max0(limit - distance)) * uint64_t(weight) + extra);
  return int64_t(word >> 12) * unitWeight;
}

enum class Mission { None, Explore, Defend, Attack };

void JoinAttackGroup(UnitRecord* unit) {
  // Units already marked as attacking are not gathered again; the mark goes when they are sent to
  // explore or defend. A full group turns further units away.
  if ((unit->AttackGroupFlags & AI_MARK_ATTACKING) != 0 || AiAttackGroup.units == nullptr ||
      AiAttackGroup.count >= AI_ATTACK_GROUP_CAPACITY)
    return;
  AiAttackGroup.units[AiAttackGroup.count++] = UnitReference(unit);
}

bool IsDriveKind(uint32_t kind) {
  return kind == MODULE_KIND_DRIVE || kind == MODULE_KIND_TRACKED_DRIVE || kind == MODULE_KIND_WALKER ||
         kind == MODULE_KIND_DRIVE_17 || kind == MODULE_KIND_NAVAL_DRIVE;
}

// The module whose root kind rates a target: a list-7 target names its
// module in word 2, the other hostiles in word 0.
const ModuleInstance* TargetModule(uint32_t list, uint32_t i) {
  return ModuleAt(Entry(list, i)[list == AI_LIST_TARGETS ? 2 : 0]);
}

}  // namespace

void ChooseAiUnitMission(const ModuleType*, UnitRecord* unit, uint32_t player, WorldView*) {
  const WorldObject* o = ObjectOf(unit);
  if (o == nullptr || player >= PLAYER_COUNT) return;
  const int64_t x = o->Transform.t[0], y = o->Transform.t[1];
  // A score must beat 0 and then the best so far, so ties go to the mission tried first:
  // exploring, then defence, then attack. If nothing scores, the mission stays None.
  int64_t best = 0;
  Mission mission = Mission::None;
  uint32_t target = 0;
  const AiWorkList& explore = List(AI_LIST_EXPLORATION_TARGETS);
  for (uint32_t i = 0; i < explore.count; ++i) {
    const uint32_t* e = Entry(AI_LIST_EXPLORATION_TARGETS, i);
    // Measured from where the unit is heading, unlike defence and attack, which measure from where
    // it stands.
    const int64_t d = Manhattan(int64_t(int32_t(e[0])) - unit->Destination.X, int64_t(int32_t(e[1])) - unit->Destination.Y);
    const int64_t s = MissionScore(Parameter(AIP_EXPLORE_MISSION_DISTANCE), d, Parameter(AIP_EXPLORE_MISSION_WEIGHT), e[2],
                                   unit->MissionWeights[0]);
    if (s > best) {
      best = s;
      mission = Mission::Explore;
      target = i;
    }
  }
  const PlayerRecord& record = PlayerRecords[player];
  const auto defend = [&](int32_t px, int32_t py) {
    const int64_t s = MissionScore(Parameter(AIP_DEFENCE_MISSION_DISTANCE), Manhattan(px - x, py - y),
                                   Parameter(AIP_DEFENCE_MISSION_WEIGHT), 0, unit->MissionWeights[1]);
    if (s > best) {
      best = s;
      mission = Mission::Defend;
    }
  };
  if (record.BuildingAttackCooldown != 0) defend(record.BuildingAttackX, record.BuildingAttackY);
  if (record.UnitAttackCooldown != 0) defend(record.UnitAttackX, record.UnitAttackY);
  for (uint32_t i = 0; i < List(AI_LIST_TARGETS).count; ++i) {
    const uint32_t* e = Entry(AI_LIST_TARGETS, i);
    const int64_t s = MissionScore(Parameter(AIP_ATTACK_MISSION_DISTANCE),
                                   Manhattan(int64_t(int32_t(e[0])) - x, int64_t(int32_t(e[1])) - y),
                                   Parameter(AIP_ATTACK_MISSION_WEIGHT), 0, unit->MissionWeights[2]);
    if (s > best) {
      best = s;
      mission = Mission::Attack;
    }
  }
  switch (mission) {
    case Mission::Explore: {
      uint32_t* e = Entry(AI_LIST_EXPLORATION_TARGETS, target);
      unit->MissionCountdown = AI_MISSION_TICKS;
      unit->AttackGroupFlags &= ~AI_MARK_ATTACKING;
      // Word 2 is the extra term of the exploration score, so clearing it leaves this place with
      // its nearness alone for units that choose later in the pass.
      e[2] = 0;  // the others look elsewhere
      // OrderMoveTo takes Y before X, while the entries store X first.
      OrderMoveTo(int32_t(e[1]), int32_t(e[0]), unit);
      break;
    }
    case Mission::Defend:
      unit->MissionCountdown = AI_MISSION_TICKS;
      unit->AttackGroupFlags &= ~AI_MARK_ATTACKING;
      if (record.BuildingAttackCooldown != 0) OrderMoveTo(record.BuildingAttackY, record.BuildingAttackX, unit);
      else OrderMoveTo(record.UnitAttackY, record.UnitAttackX, unit);
      break;
    case Mission::Attack:
    // The target that won the score is not kept: LaunchAiAttacks picks one for the whole group.
    // Units for which nothing scored join as well.
    case Mission::None: JoinAttackGroup(unit); break;
  }
}

void AssignAiUnitMissions(uint32_t player, WorldView* view) {
  // Cleared even for a player out of range, so that members of an earlier pass cannot be launched
  // again.
  AiAttackGroup.count = 0;
  if (player >= PLAYER_COUNT) return;
  for (uint32_t i = 0; i < List(AI_LIST_OWN_UNITS).count; ++i) {
    ModuleInstance* root = ModuleAt(Entry(AI_LIST_OWN_UNITS, i)[0]);
    if (root == nullptr || root->Object == nullptr || root->Unit == nullptr || root->Type == nullptr) continue;
    UnitRecord* unit = root->Unit;
    // A held unit keeps its order. Other busy units wait: a countdown of 3 goes to 2, then 1, and
    // the next pass clears it and chooses anew. Units without these flags choose at once, whatever
    // their countdown.
    if ((unit->OrderFlags & BUSY_ORDER_FLAGS) != 0) {
      if ((unit->OrderFlags & UNIT_ORDER_HELD) != 0) continue;
      if (unit->MissionCountdown > 1) {
        --unit->MissionCountdown;
        continue;
      }
      if (unit->MissionCountdown == 1) unit->MissionCountdown = 0;
    }
    const uint32_t kind = root->Type->Kind();
    if (kind == MODULE_KIND_BUILDER) DirectAiBuilder(root->Type, unit, player, view);
    else if (IsDriveKind(kind)) ChooseAiUnitMission(root->Type, unit, player, view);
  }
}

void LaunchAiAttacks(uint32_t, WorldView*) {
  if (AiAttackGroup.units == nullptr || AiAttackGroup.count < 2) return;
  uint32_t strength = 0;
  bool strong = false;
  for (uint32_t i = 0; i < AiAttackGroup.count && !strong; ++i) {
    // The group holds references, which may no longer lead to a unit by now.
    const UnitRecord* member = UnitAt(AiAttackGroup.units[i]);
    if (member == nullptr) continue;
    // Each member adds a sixteenth of its health ratio, so two members with a ratio of 4096 add
    // 256 each and just reach the 512 needed. Weak or badly damaged groups therefore stay back.
    strength += UnitHealthRatio(member).ratio / HEALTH_SIXTEENTHS;
    strong = strength >= uint32_t(GROUP_STRENGTH);
  }
  if (!strong) return;
  // The other hostiles are considered only when the target list is empty; the two lists are not
  // mixed.
  const uint32_t list = List(AI_LIST_TARGETS).count != 0 ? AI_LIST_TARGETS : AI_LIST_OTHER_HOSTILES;
  const ModuleInstance* chosen = nullptr;
  int32_t bestValue = 0;
  for (uint32_t i = 0; i < List(list).count; ++i) {
    const ModuleInstance* m = TargetModule(list, i);
    if (m == nullptr || m->Type == nullptr || m->Unit == nullptr) continue;
    const uint32_t kind = m->Type->Kind();
    const int32_t value = kind < MODULE_KIND_COUNT ? KindTargetValue[kind] : 0;
    // The later of equal values wins.
    if (chosen == nullptr || value >= bestValue) {
      chosen = m;
      bestValue = value;
    }
  }
  // A best value of 0 means that no candidate is worth attacking, and the group gets no orders.
  if (chosen == nullptr || bestValue == 0) return;
  UnitRecord* target = chosen->Unit;
  for (uint32_t i = 0; i < AiAttackGroup.count; ++i) {
    UnitRecord* member = UnitAt(AiAttackGroup.units[i]);
    if (member == nullptr || member->Object == 0) continue;
    OrderAttackUnitAndApproach(target, member);
    member->OrderedTarget = UnitReference(target);
    member->AttackState |= ATTACK_STATE_ACKED;
    // This mark keeps JoinAttackGroup from gathering the unit again while its attack lasts.
    member->AttackGroupFlags |= AI_MARK_ATTACKING;
    member->OrderFlags &= ~UNIT_ORDER_PLAYER;
    member->MissionCountdown = AI_MISSION_TICKS;
    member->AttackCountdown = AI_ATTACK_TICKS;
  }
}

void DirectAiBuilder(const ModuleType*, UnitRecord* unit, uint32_t player, WorldView* view) {
  const WorldObject* o = ObjectOf(unit);
  if (o == nullptr || player >= PLAYER_COUNT) return;
  const int64_t x = o->Transform.t[0], y = o->Transform.t[1];
  if ((unit->OrderFlags & UNIT_ORDER_AI_TRAVEL) != 0) {
    // Each axis is tested on its own, so the builder stops within a square around its destination.
    // The search for a new site waits for a later pass.
    if (std::llabs(unit->Destination.X - x) < TRAVEL_STOP_DISTANCE &&
        std::llabs(unit->Destination.Y - y) < TRAVEL_STOP_DISTANCE)
      OrderStop(unit);
    return;
  }
  if (GetUnitMoveTarget(view, unit).ok) return;
  // Sites are searched only when own structures outnumber queued ones. With 2 and 2 the builder
  // just drives a fixed distance ahead along its yaw.
  if (List(AI_LIST_OWN_STRUCTURES).count <= List(AI_LIST_QUEUED_STRUCTURES).count) {
    const PointXY ahead = PolarToXY(o->Yaw, BASELESS_DRIVE);
    OrderMoveTo(int32_t(y + ahead.y), int32_t(x + ahead.x), unit);
    unit->MissionCountdown = AI_MISSION_TICKS;
    return;
  }
  const AiListQueryTable& q = AiListQueries;
  const int64_t keepAway = Parameter(AIP_EXPANSION_HOSTILE_DISTANCE);
  int64_t best = 0;
  bool found = false;
  AiSite goal{};
  for (uint32_t i = 0; i < List(AI_LIST_RESOURCE_SITES).count; ++i) {
    const uint32_t* e = Entry(AI_LIST_RESOURCE_SITES, i);
    const AiSite site = AiSiteOfCell(e[0], view);
    // A hostile from either list nearer than the parameter's distance rules the site out before
    // the costlier reach checks.
    if (q.NearestOtherHostile(site.x, site.y) < keepAway || q.NearestSeenHostile(site.x, site.y) < keepAway) continue;
    const std::optional<uint32_t> steps = BuilderReachSteps(e[2], site, player, view);
    if (!steps) continue;
    // Placeable from the base now, or depots will bridge it: nothing to send a builder for.
    if (*steps == 0) return;
    // Like the return above, this ends the whole search and not just this site, even if an earlier
    // site already scored.
    if (*steps <= 4 && DepotChainReaches(e[2], site, player, view)) return;
    int64_t score = Wrap(int64_t(int32_t(e[3])) * Parameter(AIP_BUILDER_SITE_WEIGHT));
    if (Parameter(AIP_BUILDER_HOSTILE_WEIGHT) != 0) {
      const int64_t h = q.NearestSeenHostile(site.x, site.y);
      if (h < Parameter(AIP_BUILDER_HOSTILE_DISTANCE)) score = Wrap(score + h * Parameter(AIP_BUILDER_HOSTILE_WEIGHT));
    }
    if (Parameter(AIP_BUILDER_CROWDING_WEIGHT) != 0) {
      const int64_t d = q.NearestOwnDestination(site.x, site.y);
      const int64_t limit = Parameter(AIP_BUILDER_CROWDING_DISTANCE);
      if (d < limit) score = Wrap(score - (d - limit) * Parameter(AIP_BUILDER_CROWDING_WEIGHT));
    }
    if (Parameter(AIP_BUILDER_NEARNESS_WEIGHT) != 0) {
      // With distance 1000, weight 5 and a site 400 away this adds 3000. Negative results are
      // ignored, so a far site loses the bonus but is not marked down.
      const int64_t e2 = (Parameter(AIP_BUILDER_NEARNESS_DISTANCE) - Manhattan(site.x - x, site.y - y)) *
                         Parameter(AIP_BUILDER_NEARNESS_WEIGHT);
      if (e2 >= 0) score = Wrap(score + e2);
    }
    if (e[2] == ARMY_PRODUCER_A) score = Wrap(score * 2);
    // Structures of the same type already built lower the score: 900 stays 900 with none, becomes
    // 450 with three and 300 with six. This spreads builders over different types.
    score = score * 3 / (int64_t(q.BuiltStructures(e[2])) + 3);
    if (score > best) {
      best = score;
      goal = site;
      found = true;
    }
  }
  // No site scored above 0: the builder gets no order and its countdown stays unchanged.
  if (!found) return;
  unit->MissionCountdown = AI_MISSION_TICKS;
  OrderMoveTo(goal.y, goal.x, unit);
}
