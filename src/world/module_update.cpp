/*
 * Advances a unit's modules by one step and plays their effects and sounds. UpdateModuleTree runs
 * the kind's own routine first, then self repair, recycling or dying, and research, and then
 * descends into the children; AnimateModuleTree makes a separate walk for the kinds' animation
 * routines. Most timers are countdowns in the module that are lowered by the game speed per call
 * and restarted from the type's numbers. A module can be removed during the walk, which shows as a
 * null Type and ends the work on it.
 */
#include "world/module_update.h"

#include <algorithm>

#include "graphics/models.h"
#include "platform/locks_random.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/fog_visibility.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/unit_services.h"
#include "world/units.h"

namespace {

// Self repair restarts its countdown at this value and acts below 0, so at speed 1 it acts on
// every fifth update.
constexpr int32_t REPAIR_INTERVAL = 4;
// Added to the remainder instead of replacing it, so at speed 1 a step comes every 12 updates.
constexpr int32_t RECYCLE_INTERVAL = 12;
constexpr uint32_t RECYCLE_REFUND_SHIFT = 5;  // half the cost over 16 steps
constexpr int32_t RECYCLE_STEPS = 16;
constexpr uint32_t POINT_KIND_EFFECT = 3;
constexpr uint32_t POINT_KIND_EMISSION = 6;
constexpr int32_t SHOT_REACH = 0x1000;
constexpr uint32_t RANDOM_ANGLE_CLASS = 2;
constexpr int32_t UPRIGHT = 0x4000;

int32_t Speed() { return GameSpeed; }

const ModelResource* RootNodeModel(const ModuleType* type) {
  const ModelTreeNode* node = ModelNodeAt(type->RootNode);
  return node != nullptr ? node->Model.model : nullptr;
}

// The root node's first child node, when it is a node with a model.
const ModelTreeNode* FirstChildNode(const ModuleType* type) {
  // The first child node is used together with the object in Attachments[0], which callers fetch
  // separately.
  const ModelTreeNode* node = ModelNodeAt(type->RootNode);
  if (node == nullptr || node->ChildCount == 0) return nullptr;
  const ModelTreeNode* child = ModelNodeAt(node->Children[0]);
  return child != nullptr && !child->IsAttachment() && child->Model.model != nullptr ? child : nullptr;
}

const ModelPoint* PointTable(const ModelResource* model) {
  return reinterpret_cast<const ModelPoint*>(ModelBytes(model) + model->PointTable);
}

template <class Visit>
void ForEachPoint(const ModelResource* model, uint32_t index, uint32_t kind, const Visit& visit) {
  if (model == nullptr) return;
  // A point's key holds its kind in the low four bits and its index above them: index 2 of kind 3
  // is 0x23. Several points may share a key, and each one is visited.
  const uint32_t key = (index << 4) | kind;
  const ModelPoint* points = PointTable(model);
  for (uint32_t i = 0; i < model->PointCount; ++i)
    if (points[i].Key == key) visit(points[i]);
}

// Gives the highest index plus one, not the number of points: indices 0 and 4 give 5. A pick below
// the result may therefore find no point.
uint32_t PointCountOfKind(const ModelResource* model, uint32_t kind) {
  if (model == nullptr) return 0;
  uint32_t count = 0;
  const ModelPoint* points = PointTable(model);
  for (uint32_t i = 0; i < model->PointCount; ++i)
    if ((points[i].Key & 0xF) == kind) count = std::max(count, (points[i].Key >> 4) + 1);
  return count;
}

Vector3 ObjectPosition(const WorldObject* object) {
  return {object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]};
}

PlayerRecord* OwnerOf(const ModuleInstance* module) {
  const UnitRecord* unit = module->Unit;
  return unit != nullptr && unit->Player < PLAYER_COUNT ? &PlayerRecords[unit->Player] : nullptr;
}

// A countdown of `interval` plus a random share of `random`, when it has one.
int32_t NextCountdown(uint32_t interval, uint32_t random) {
  uint32_t value = interval;
  // Adds 0 to random - 1: an interval of 50 with a random share of 20 gives 50 to 69. The test
  // above avoids a division by zero.
  if (random != 0) value += RandomVector() % random;
  return int32_t(value);
}

// Pulls hit points toward three quarters of the maximum, upward with power and downward without.
// With a maximum of 200 and a rate of 20, a powered module at 140 rises to 150 and an unpowered
// one at 160 falls to 150. A module at 0 stays there, and MODULE_NO_SELF_REPAIR stops the rise but
// not the fall.
void SelfRepair(ModuleInstance* m) {
  if ((m->Flags & MODULE_RECYCLING) != 0) return;
  m->RepairDelay -= Speed();
  if (m->RepairDelay >= 0) return;
  m->RepairDelay = REPAIR_INTERVAL;
  if (m->HitPoints == 0) return;
  const int32_t maximum = m->Type->Signed(MT_MAX_HIT_POINTS);
  // Computed in 64 bits because three times the maximum may not fit in 32.
  const int32_t limit = int32_t((3 * int64_t(maximum)) / 4);
  const int32_t rate = m->Type->Signed(MT_SELF_REPAIR);
  if ((m->Flags & MODULE_UNPOWERED) == 0) {
    if ((m->Flags & MODULE_NO_SELF_REPAIR) == 0 && m->HitPoints < limit)
      m->HitPoints = int32_t(std::min<int64_t>(int64_t(m->HitPoints) + rate, limit));
  } else if (m->HitPoints > limit) {
    m->HitPoints = int32_t(std::max<int64_t>(int64_t(m->HitPoints) - rate, limit));
  }
}

// True when the module was recycled to its end in this step.
bool Recycle(WorldView* view, ModuleInstance* m) {
  m->RecycleCountdown -= Speed();
  if (m->RecycleCountdown >= 0) return false;
  // The countdown also runs while nothing is being recycled, so the first step can come sooner
  // than a full interval after the flag is set.
  m->RecycleCountdown += RECYCLE_INTERVAL;
  const uint32_t cost = m->Type->Word(MT_COST);
  const int32_t maximum = m->Type->Signed(MT_MAX_HIT_POINTS);
  if ((m->Flags & MODULE_RECYCLING) == 0 || cost == 0 || maximum == 0 || m->HitPoints <= 0) return false;
  if (PlayerRecord* owner = OwnerOf(m)) {
    // A cost of 1000 pays 31 per step. From full health a maximum of 160 takes 16 steps and pays
    // 496; a maximum of 100 loses 6 per step and takes 17. A damaged module needs fewer steps and
    // so pays back less.
    owner->StockA += cost >> RECYCLE_REFUND_SHIFT;
    if (m->Type->Kind() == MODULE_KIND_FACTORY) owner->StockA += FactoryQueueRefund(m);
  }
  // At least 1, so a maximum below 16 still ends.
  m->HitPoints -= std::max(maximum / RECYCLE_STEPS, 1);
  if (m->HitPoints > 0) return false;
  m->HitPoints = 0;
  m->Flags = (m->Flags & ~MODULE_RECYCLING) | MODULE_RECYCLED;
  if (const WorldObject* o = m->Object) {
    CreateEffect(EFFECT_REFERENCE_MODULE, m, o->Yaw, o->UpElevation, o->UpAzimuth, o->Transform.t[2],
                 o->Transform.t[1], o->Transform.t[0], m->Type->RecycleEffect, view);
  }
  m->Flags |= MODULE_GONE;
  return true;
}

// Runs for a module without hit points that has a DestroyedMarker and is not yet gone.
void Die(WorldView* view, ModuleInstance* m) {
  if ((m->Flags & MODULE_GONE) != 0 || m->HitPoints > 0 || m->DestroyedMarker == nullptr) return;
  // One pass per unit of speed, because RunDyingEffects fires a stage when its countdown is
  // exactly 0 and a larger decrement could jump over it. A stage that starts at 3 fires on the
  // fourth pass; below 0 it stays quiet.
  for (int32_t n = 0; n < Speed(); ++n) {
    RunDyingEffects(view, m);
    for (int32_t& countdown : m->DyingCountdowns) --countdown;
  }
}

// Research moves from unpaid to researching to done. The cost is taken once at the start, and the
// power demand added there is taken off again on completion, so ResearchPower must not change in
// between.
void Research(ModuleInstance* m) {
  if ((m->Flags & MODULE_RESEARCHING) != 0) {
    // Without power the progress stands still but is kept.
    if ((m->Flags & MODULE_UNPOWERED) != 0) return;
    m->ResearchProgress += uint32_t(Speed());
    if (m->ResearchProgress < m->ResearchDuration) return;
    const WorldObject* o = m->Object;
    GrantTechnology(o != nullptr ? o->Transform.t[1] : 0, o != nullptr ? o->Transform.t[0] : 0,
                    m->ResearchTechnology, m->Unit != nullptr ? m->Unit->Player : 0);
    m->Flags &= ~MODULE_RESEARCHING;
    m->PowerDemand -= m->ResearchPower;
    return;
  }
  if ((m->Flags & MODULE_RESEARCH_UNPAID) == 0 || (m->Flags & MODULE_BUSY) != 0) return;
  PlayerRecord* owner = OwnerOf(m);
  // The comparison is signed, so a stock that reads as negative cannot pay a positive cost.
  if (owner == nullptr || int32_t(m->ResearchCost) > int32_t(owner->StockA)) return;
  owner->StockA -= m->ResearchCost;
  m->ResearchCost = 0;
  m->Flags = (m->Flags & ~MODULE_RESEARCH_UNPAID) | MODULE_RESEARCHING;
  m->PowerDemand += m->ResearchPower;
}

// The module sound rule: the slot of the id, when it holds a sample and the
// object is seen by the view's player.
LoopingSoundSlot* ModuleSoundSample(const ModuleInstance* m, uint32_t offset, const WorldView* view) {
  const uint32_t sound = m->Type->Word(offset);
  // The index is tested against the count before the slot is fetched; sound 0 means none.
  if (sound == 0 || view == nullptr || sound >= ViewSoundCount(view) || m->Object == nullptr) return nullptr;
  LoopingSoundSlot* sample = ViewSoundSample(view, sound);
  if (sample == nullptr) return nullptr;
  if (!IsPointVisibleInView(view, m->Object->Transform.t[0], m->Object->Transform.t[1])) return nullptr;
  return sample;
}

void PlayModuleSound(ModuleInstance* m, uint32_t offset, WorldView* view) {
  if (LoopingSoundSlot* sample = ModuleSoundSample(m, offset, view))
    PlaySoundAt(m->Type->Signed(MT_SOUND_RANGE), m->Type->Signed(MT_SOUND_VOLUME), ObjectPosition(m->Object), sample);
}

void PeriodicShot(WorldView* view, ModuleInstance* m) {
  m->PeriodicShotCountdown -= Speed();
  if (m->PeriodicShotCountdown > 0 || m->Type->Signed(MT_PERIODIC_SHOT) == -1) return;
  m->PeriodicShotCountdown = NextCountdown(m->Type->Word(MT_PERIODIC_INTERVAL), m->Type->Word(MT_PERIODIC_RANDOM));
  const WorldObject* o = m->Object;
  if (o == nullptr) return;
  // Toward the point SHOT_REACH away along the heading (first angle) and pitch (second).
  const Vector3 from = ObjectPosition(o);
  // SinOf and CosOf return fixed-point values with 28 fraction bits; the 64-bit product is shifted
  // back by 28. At an elevation of 0 the sine is 0 and the target lies straight above.
  const int32_t horizontal = int32_t((int64_t(SHOT_REACH) * SinOf(o->UpElevation)) >> 28);
  const int32_t tx = from.x + int32_t((int64_t(horizontal) * CosOf(o->UpAzimuth)) >> 28);
  const int32_t ty = from.y + int32_t((int64_t(horizontal) * SinOf(o->UpAzimuth)) >> 28);
  const int32_t tz = from.z + int32_t((int64_t(SHOT_REACH) * CosOf(o->UpElevation)) >> 28);
  CreateShot(nullptr, m->Unit, tz, ty, tx, from.z, from.y, from.x, m->Type->PeriodicShot, view);
}

// Releases one emission when the countdown runs out. The place is a model point of the emission
// kind, or the module's own position when there is no usable point.
void Emit(WorldView* view, ModuleInstance* m) {
  m->EmissionCountdown -= Speed();
  if (m->EmissionCountdown > 0) return;
  const ModuleType* type = m->Type;
  if (type->DryEmission == nullptr && type->WaterEmission == nullptr) return;
  m->EmissionCountdown = NextCountdown(type->Word(MT_EMISSION_INTERVAL), type->Word(MT_EMISSION_RANDOM));
  WorldObject* source = m->Object;
  if (source == nullptr) return;
  const ModelResource* model = RootNodeModel(type);
  // An aircraft emits from its first child node and object.
  if (type->Kind() == MODULE_KIND_SALVO_VEHICLE) {
    const ModelTreeNode* child = FirstChildNode(type);
    model = child != nullptr ? child->Model.model : nullptr;
    // The source object must belong to the model chosen above, since the point is transformed by
    // it. If either is missing, the emission falls back to the module's position.
    source = AttachmentSlots(source) > 0 && source->Attachments[0] != nullptr ? source->Attachments[0] : nullptr;
  }
  Vector3 at = ObjectPosition(m->Object);
  const uint32_t count = PointCountOfKind(model, POINT_KIND_EMISSION);
  if (count > 0) {
    // In turn, the counter is taken modulo the count: counter 7 with 3 points picks index 1. The
    // count test above keeps the remainder from dividing by zero.
    const uint32_t pick = (type->Flags() & MODULE_TYPE_EMIT_IN_TURN) != 0 ? m->EmissionPointCounter : RandomVector();
    const ModelPoint* point = FindModelPointEntry(pick % count, POINT_KIND_EMISSION, model);
    if (point != nullptr && source != nullptr) at = TransformModelPoint(point, source);
  }
  const FieldMap* field = view != nullptr ? view->Field : nullptr;
  // The depth is measured at the emission point, not at the module's centre. If the effect for
  // that ground is null, nothing is created, but the countdown and counter have still moved on.
  const EffectType* effect = GetNearestWaterDepth(field, at.x, at.y) > 0 ? type->WaterEmission : type->DryEmission;
  if (effect != nullptr) {
    const WorldObject* o = m->Object;
    if (EffectTypeClass(effect) == RANDOM_ANGLE_CLASS) {
      const uint32_t r = RandomVector();
      const int32_t a = int32_t(r & 0xFFFF);
      // One random number serves both angles from separate bits: the low 16 give the turn, the top
      // 12 lower the elevation to between 0x3001 and 0x4000.
      CreateEffect(EFFECT_REFERENCE_NONE, nullptr, a, int32_t(UPRIGHT - (r >> 20)), a, at.z, at.y, at.x, effect, view);
    } else {
      CreateEffect(EFFECT_REFERENCE_NONE, nullptr, o->Yaw, o->UpElevation, o->UpAzimuth, at.z, at.y, at.x, effect,
                   view);
    }
  }
  ++m->EmissionPointCounter;
}

// The flag remembers which power state was last applied, so the unit's capabilities are reset on a
// change of state and not on each update.
void SetCapabilitiesApplied(ModuleInstance* m, bool unpowered) {
  const bool applied = (m->Flags & MODULE_UNPOWERED_APPLIED) != 0;
  if (applied == unpowered) return;
  m->Flags ^= MODULE_UNPOWERED_APPLIED;
  if (m->Unit != nullptr) ResetUnitCapabilities(m->Unit);
}

// Angles are 16-bit: the turn wraps instead of overflowing.
void TurnYaw(WorldObject* part, uint32_t rate) {
  part->LocalYaw = int32_t((uint32_t(part->LocalYaw) + rate * uint32_t(Speed())) & ANGLE_MASK);
}

// Borrows type words with other names: the turn rate and turn acceleration spin the first two
// parts, the track scroll is the piston's speed, and the pitch limits are its lowest and highest
// offset. FillLimits may have replaced the low limit at registration.
void AnimateIdleParts(ModuleInstance* m) {
  WorldObject* root = m->Object;
  if (root == nullptr) return;
  const uint32_t slots = AttachmentSlots(root);
  const ModuleType* type = m->Type;
  if (slots > 0 && root->Attachments[0] != nullptr) TurnYaw(root->Attachments[0], type->Word(MT_TURN_RATE));
  if (slots > 1 && root->Attachments[1] != nullptr) TurnYaw(root->Attachments[1], type->Word(MT_TURN_ACCELERATION));
  if (slots > 2 && root->Attachments[2] != nullptr) {
    WorldObject* piston = root->Attachments[2];
    const int32_t step = type->Signed(MT_TRACK_SCROLL) * Speed();
    const int32_t low = type->Signed(MT_LOW_PITCH), high = type->Signed(MT_HIGH_PITCH);
    int32_t z = piston->AttachmentOffset.z + ((m->Flags & MODULE_PISTON_UP) != 0 ? step : -step);
    // Clamps at the end of the stroke and turns round: with a high limit of 300 and a step of 20,
    // a piston at 290 stops at 300 and goes down from the next update.
    if (z >= high) {
      z = high;
      m->Flags &= ~MODULE_PISTON_UP;
    } else if (z <= low) {
      z = low;
      m->Flags |= MODULE_PISTON_UP;
    }
    piston->AttachmentOffset.z = z;
  }
  // Follows the changes to the parts, so the transforms are computed from their new local values.
  UpdateObjectTransform(root);
}

}  // namespace

void UpdateModuleTree(WorldView* view, ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr) return;
  ModuleKindTable.Update[module->Type->Kind()](view, module);
  if (module->Type == nullptr) return;  // the kind's update removed it
  SelfRepair(module);
  // A module recycled to its end in this step does not also run its dying effects.
  if (!Recycle(view, module)) Die(view, module);
  Research(module);
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
    ModuleInstance* child = module->Slots[n].Module;
    if (child == nullptr) continue;
    // Passed down before the child updates, so the child acts on it in the same step. Flags are
    // added here and not taken away.
    child->Flags |= module->Flags & MODULE_OUT_OF_ACTION;
    UpdateModuleTree(view, child);
    // The child's update may have removed this module too; its slots must then not be read
    // further.
    if (module->Type == nullptr) return;
  }
}

// Empty slots need no test in the loop, because a null module returns at once.
void AnimateModuleTree(WorldView* view, ModuleInstance* module) {
  if (module == nullptr || module->Type == nullptr) return;
  ModuleKindTable.Animate[module->Type->Kind()](view, module);
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n)
    AnimateModuleTree(view, module->Slots[n].Module);
}

void RunDyingEffects(WorldView* view, ModuleInstance* module) {
  // Hit points can be below 0 when this is called; they are set to exactly 0.
  module->HitPoints = 0;
  const ModuleType* type = module->Type;
  WorldObject* root = module->Object;
  for (uint32_t i = 0; i < MODULE_DYING_STAGES && root != nullptr; ++i) {
    if (module->DyingCountdowns[i] != 0) continue;
    const EffectType* effect = type->DyingEffects[i];
    // The stage number is also the point index: stage 2 fires at the points whose key is 0x23.
    // Each such point creates its own effect.
    ForEachPoint(RootNodeModel(type), i, POINT_KIND_EFFECT, [&](const ModelPoint& point) {
      const Vector3 at = TransformModelPoint(&point, root);
      CreateEffect(EFFECT_REFERENCE_MODULE, module->DestroyedMarker, root->Yaw, root->UpElevation, root->UpAzimuth,
                   at.z, at.y, at.x, effect, view);
    });
    const ModelTreeNode* child = FirstChildNode(type);
    WorldObject* childObject = AttachmentSlots(root) > 0 ? root->Attachments[0] : nullptr;
    if (child == nullptr || childObject == nullptr) continue;
    ForEachPoint(child->Model.model, i, POINT_KIND_EFFECT, [&](const ModelPoint& point) {
      const Vector3 at = TransformModelPoint(&point, childObject);
      CreateEffect(EFFECT_REFERENCE_MODULE, module->DestroyedMarker, 0, UPRIGHT, 0, at.z, at.y, at.x, effect, view);
    });
  }
  // Only the root's stages run.
  for (uint32_t n = 0; n < module->ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
    if (ModuleInstance* child = module->Slots[n].Module) {
      // Without a DestroyedMarker, Die returns at once for these children, so their own stages do
      // not start.
      child->HitPoints = 0;
      child->DestroyedMarker = nullptr;
    }
  }
}

void UpdateModuleCommon(WorldView* view, ModuleInstance* module) {
  PeriodicShot(view, module);
  Emit(view, module);
  EmitDamageSmoke(view, module);
}

// Applies a change of power before anything moves. Unpowered parts stand still, but damage smoke
// goes on.
void UpdateModuleIdle(WorldView* view, ModuleInstance* module) {
  const bool unpowered = (module->Flags & MODULE_UNPOWERED) != 0;
  SetCapabilitiesApplied(module, unpowered);
  if (!unpowered) AnimateIdleParts(module);
  EmitDamageSmoke(view, module);
}

void EmitDamageSmoke(WorldView* view, ModuleInstance* module) {
  if ((module->Flags & (MODULE_RECYCLING | MODULE_RECYCLED)) != 0) return;
  const ModuleType* type = module->Type;
  const int32_t maximum = type->Signed(MT_MAX_HIT_POINTS);
  // Smoke starts strictly below the threshold: with a maximum of 120 and a threshold of 25, 30 hit
  // points are 25 percent and give none, while 29 round down to 24 and do. The product is 64 bits
  // wide so it cannot overflow.
  if (maximum <= 0 || (int64_t(module->HitPoints) * 100) / maximum >= type->Signed(MT_SMOKE_HEALTH)) return;
  // The countdown runs while the module is below the threshold, and the puff comes on an update
  // after it has reached 0 or less.
  if (module->SmokeCountdown > 0) {
    module->SmokeCountdown -= Speed();
    return;
  }
  module->SmokeCountdown = NextCountdown(type->Word(MT_SMOKE_INTERVAL), type->Word(MT_SMOKE_RANDOM));
  WorldObject* root = module->Object;
  if (root == nullptr) return;
  const ModelResource* model = root->Model;
  Vector3 at = ObjectPosition(root);
  // Steps through the effect points by index. When the next index has no point, point 0 is used
  // and the index starts again; a model without such points smokes from the object's position.
  const ModelPoint* point = FindModelPointEntry(module->SmokePointIndex, POINT_KIND_EFFECT, model);
  if (point != nullptr) {
    ++module->SmokePointIndex;
  } else {
    point = FindModelPointEntry(0, POINT_KIND_EFFECT, model);
    module->SmokePointIndex = 0;
  }
  if (point != nullptr) at = TransformModelPoint(point, root);
  const uint32_t r1 = RandomVector();
  const uint32_t r2 = RandomVector();
  // The two halves of one random number give separate turn angles; the elevation lies between
  // 0x1FFF and 0x3FFE.
  CreateEffect(EFFECT_REFERENCE_NONE, nullptr, int32_t(r1 >> 16), int32_t(0x1FFF + (r2 & 0x1FFF)), int32_t(r1 & 0xFFFF),
               at.z, at.y, at.x, type->SmokeEffect, view);
}

// Without power, or when the module is out of view, the loop's position is not set in this call.
void AnimateBuildingLoop(WorldView* view, ModuleInstance* module) {
  if ((module->Flags & MODULE_UNPOWERED) != 0) return;
  if (LoopingSoundSlot* sample = ModuleSoundSample(module, MT_WORK_SOUND, view))
    SetLoopingSoundAt(module->Type->Signed(MT_SOUND_RANGE), module->Type->Signed(MT_SOUND_VOLUME),
                      ObjectPosition(module->Object), sample, view);
}

// The letters do not follow the sound numbers: this one plays MT_EVENT_SOUND_2, the B routine
// MT_EVENT_SOUND_1.
void PlayOneShotAtModule(ModuleInstance* module, WorldView* view) { PlayModuleSound(module, MT_EVENT_SOUND_2, view); }
void PlayOneShotAtModuleB(ModuleInstance* module, WorldView* view) { PlayModuleSound(module, MT_EVENT_SOUND_1, view); }

void PlayModuleSoundOnce(ModuleInstance* module, uint32_t offset, WorldView* view) {
  PlayModuleSound(module, offset, view);
}

// Works like AnimateBuildingLoop for a sound word of the caller's choice, but without the power
// test, so callers that need one must make it.
void LoopModuleSound(ModuleInstance* module, uint32_t offset, WorldView* view) {
  if (LoopingSoundSlot* sample = ModuleSoundSample(module, offset, view))
    SetLoopingSoundAt(module->Type->Signed(MT_SOUND_RANGE), module->Type->Signed(MT_SOUND_VOLUME),
                      ObjectPosition(module->Object), sample, view);
}
