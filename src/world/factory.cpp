/*
 * Runs a hangar that fills slots with produced aircraft and launches them at rally targets, and
 * flies those aircraft from the lift to the target and back. Each hangar step advances production,
 * then the door and lift; a closed lift turns a pending rally counter into a spawned unit, which
 * waits until the platform is up. The two sides share state through KindState words: the aircraft
 * keeps a reference to its home, reads the height of its platform and writes its lift state on
 * leaving and landing, while the FACTORY_OUT bits tell which slots have their aircraft away.
 * InstallFactoryRoutines enters the handlers in ModuleKindTable.
 */
#include "world/factory.h"

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "platform/sound_driver.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/army_supply.h"
#include "world/army_types.h"
#include "world/damage.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/module_update.h"
#include "world/player_records.h"
#include "world/terrain_queries.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "world/weapons.h"
#include "world/world_objects.h"
#include "world/world_sound.h"

// Indexed by rally category: the army id that category's rally counter launches, and the id that
// sets its bit in FactoryCategories.
const uint32_t FactoryCategoryArmies[FACTORY_CATEGORIES] = {0xF0, 0xF2, 0xF4};
// DropSalvo fires through this table instead of calling the routine directly, so another routine
// can be put in its place.
AircraftLinkTable AircraftLinks = {.FireShotSalvo = FireShotSalvo};

namespace {

constexpr uint32_t HANGAR_PRODUCT = 0x08;  // army type flag of the hangar's products
constexpr uint32_t HANGAR_FILM_PRIORITY = 3;
constexpr uint32_t HANGAR_FILM_JUMP = 0;  // no jump offered
// ScrollV1 of the hangar object at which the door counts as fully open; 0 is shut.
constexpr int32_t DOOR_OPEN = 0x80000;
constexpr uint32_t LIFT_POINT_ORDINAL = 0, LIFT_POINT_KIND = 1;
constexpr int32_t SALVO_DROP = 0x2000;
constexpr int32_t CRUISE_MARGIN = 0x800;
// The least AlertCountdown at which an alert may sound; sounding one sets the word back to 0.
constexpr uint32_t ALERT_READY = 0x11;
constexpr uint8_t VISIBILITY_SEEN_NOW = 0x10;
constexpr int32_t SALVO_REACH = 3;  // k = 3 .. -3

// A game speed of 0 or below counts as 1, so timers and movement still advance in every step that
// uses it.
int32_t Speed() { return GameSpeed > 0 ? GameSpeed : 1; }
// Views the stored unsigned word as signed in place; writing through the returned reference
// changes KindState itself.
int32_t& Signed(ModuleInstance* m, uint32_t word) { return reinterpret_cast<int32_t&>(m->KindState[word]); }
bool Working(const ModuleInstance* m) { return (m->Flags & (MODULE_UNPOWERED | MODULE_OUT_OF_ACTION)) == 0; }
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Null for a module without a unit, a temporary unit or a player number outside the table, so
// callers must test the result before counting anything for the player.
PlayerRecord* Owner(const ModuleInstance* m) {
  if (m->Unit == nullptr || IsTemporaryUnit(m->Unit) || m->Unit->Player >= PLAYER_COUNT) return nullptr;
  return &PlayerRecords[m->Unit->Player];
}

// Capped at FACTORY_SLOT_LIMIT whatever the type asks for, which keeps the loops over slots inside
// the slot words.
uint32_t SlotCount(const ModuleInstance* hangar) {
  const uint32_t n = hangar->Type != nullptr ? hangar->Type->Word(MT_KIND_PARAMETER_2) : 0;
  return n < FACTORY_SLOT_LIMIT ? n : FACTORY_SLOT_LIMIT;
}

// The moving part of either module: the lift platform of a hangar, the visible body of an
// aircraft. Null when the object is missing or has no attachment slots.
WorldObject* FirstChild(const ModuleInstance* m) {
  WorldObject* o = m->Object;
  return o != nullptr && AttachmentSlots(o) > 0 ? o->Attachments[0] : nullptr;
}

int32_t LiftHeight(const ModuleInstance* hangar) {
  const WorldObject* lift = FirstChild(hangar);
  return lift != nullptr ? lift->AttachmentOffset.z : 0;
}

// The platform's lowest height, read from a point of the hangar's own model; 0 when the model has
// no such point.
int32_t LiftRestHeight(const ModuleInstance* hangar) {
  const WorldObject* o = hangar->Object;
  const ModelPoint* point =
      o != nullptr ? FindModelPointEntry(LIFT_POINT_ORDINAL, LIFT_POINT_KIND, o->Model) : nullptr;
  return point != nullptr ? point->Position.z : 0;
}

// An unchanged height returns early, so the object is marked for a new transform only when it
// really moved.
void SetAttachmentHeight(WorldObject* o, int32_t z) {
  if (o == nullptr || o->AttachmentOffset.z == z) return;
  o->AttachmentOffset.z = z;
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
}

// `value` scaled from one maximum to another; a maximum of 0 keeps it.
int32_t Rescale(int32_t value, int32_t toMaximum, int32_t fromMaximum, int32_t keep) {
  // The product is formed in 64 bits and the quotient truncates; the early return also keeps a
  // zero maximum out of the division.
  if (fromMaximum == 0) return keep;
  return Clamp32(int64_t(value) * toMaximum / fromMaximum);
}

// The three counters share one word, a byte each: with the word at 0x00020100, category 0 has 0
// launches pending, category 1 has 1 and category 2 has 2.
uint8_t RallyCounter(const ModuleInstance* m, uint32_t category) {
  return uint8_t(m->KindState[FACTORY_RALLY_COUNTERS] >> (8 * category));
}
void SetRallyCounter(ModuleInstance* m, uint32_t category, uint8_t value) {
  uint32_t& word = m->KindState[FACTORY_RALLY_COUNTERS];
  word = (word & ~(0xFFu << (8 * category))) | (uint32_t(value) << (8 * category));
}

// Checks that the stored reference still names a live factory. Null means the aircraft has no
// hangar to ride, land on or report to, and each caller has its own fallback for that.
ModuleInstance* Home(const ModuleInstance* aircraft) {
  ModuleInstance* home = ModuleAt(aircraft->KindState[AIRCRAFT_HOME]);
  return home != nullptr && home->Object != nullptr && home->Type != nullptr &&
                 home->Type->Kind() == MODULE_KIND_FACTORY
             ? home
             : nullptr;
}

// The shift by 28 removes the fraction bits of CosOf and SinOf. Distances are 64-bit so that the
// product with a 28-bit fraction does not overflow.
void MoveForward(WorldObject* o, int64_t distance) {
  o->Transform.t[0] = Clamp32(o->Transform.t[0] + ((distance * CosOf(o->Yaw)) >> 28));
  o->Transform.t[1] = Clamp32(o->Transform.t[1] + ((distance * SinOf(o->Yaw)) >> 28));
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
}

void PutAt(WorldObject* o, int32_t x, int32_t y) {
  o->Transform.t[0] = x;
  o->Transform.t[1] = y;
  o->Flags |= OBJECT_TRANSFORM_CHANGED;
}

// Height 0 stands in when there is no map or the query fails, as it can for a point outside the
// field.
int32_t SurfaceAt(const WorldView* view, int32_t x, int32_t y) {
  if (view == nullptr || view->Field == nullptr) return 0;
  const TerrainHeight h = GetSurfaceHeightAt(view->Field, x, y);
  return h.ok ? h.height : 0;
}

// ((c² >> 12) × climb × speed) >> 12, arithmetic shifts in 64 bits.
int64_t ClimbTerm(int32_t c, int32_t climb) {
  // A parabola in c that is 0 at c = 0 and rises on both sides. With c = -8192, climb 16 and speed
  // 1: c² >> 12 is 16384, times 16 is 262144, and >> 12 gives 64.
  const int64_t square = (int64_t(c) * c) >> 12;
  return (square * climb * Speed()) >> 12;
}

void Pitch(WorldObject* body, int32_t c, int32_t climb) {
  if (body == nullptr) return;
  // This is the derivative of ClimbTerm, 2 × c × climb × speed / 2^24, expressed over a run of
  // 0x1000, hence the shift by 11. With c = -8192, climb 16 and speed 1 it is -64, a descent of 64
  // in 4096. Changing one formula requires changing the other.
  const int64_t slope = (int64_t(c) * Speed() * climb) >> 11;
  body->LocalUpAzimuth = 0x8000;
  body->LocalUpElevation = 0x4000 - Atan2Angle(Clamp32(slope), 0x1000);
  body->Flags |= OBJECT_TRANSFORM_CHANGED;
}

// Both the hangar and its aircraft move the lift on through this, so a state change and its sound
// stay together.
void SetLift(WorldView* view, ModuleInstance* home, uint32_t state, uint32_t sound) {
  home->KindState[FACTORY_LIFT] = state;
  PlayModuleSoundOnce(home, sound, view);
}

}  // namespace

bool FactoryTypeTooLarge(uint32_t kind, uint32_t slots) {
  return kind == MODULE_KIND_FACTORY && slots > FACTORY_SLOT_LIMIT;
}

// ---- The hangar -----------------------------------------------------------------

bool SpawnProducedUnit(int32_t x, int32_t y, int32_t heading, uint32_t armyId, WorldView* view,
                       ModuleInstance* hangar) {
  // An army id of 0 has to be refused here: empty slots hold 0 and would match the search below.
  if (hangar == nullptr || hangar->Object == nullptr || hangar->Unit == nullptr || armyId == 0) return false;
  const uint32_t slots = SlotCount(hangar);
  uint32_t slot = slots;
  // Takes the lowest slot that holds this army and whose aircraft is at home; slot stays equal to
  // slots when there is none.
  for (uint32_t i = 0; i < slots; ++i)
    if (hangar->KindState[FACTORY_SLOT_FIRST + i] == armyId && (hangar->KindState[FACTORY_OUT] & (1u << i)) == 0) {
      slot = i;
      break;
    }
  if (slot == slots) return false;
  const WorldObject* o = hangar->Object;
  // The unit appears at the hangar, facing as the hangar does. The x, y and heading passed in are
  // only stored as its target further down.
  const Result<UnitRecord*> made =
      CreateUnit(0, o->Yaw, o->Transform.t[1], o->Transform.t[0], hangar->Unit->Player, armyId, view);
  // Nothing has been marked yet, so a failed creation leaves the aircraft in its slot.
  if (made.Failed()) return false;
  // The slot keeps its army id while the aircraft is away; only this bit marks it out, and the
  // destroy handler of the aircraft clears it again.
  hangar->KindState[FACTORY_OUT] |= 1u << slot;
  if (hangar->KindState[FACTORY_AT_HOME] > 0) --hangar->KindState[FACTORY_AT_HOME];
  ModuleInstance* aircraft = ModuleAt(made.value->RootModule);
  if (aircraft == nullptr || aircraft->Type == nullptr) return true;
  // Replaces the zero home and parked state that ModuleKindInitSalvoVehicle gives a new aircraft;
  // without this it would never leave the ground.
  aircraft->KindState[AIRCRAFT_HOME] = ModuleReference(hangar);
  aircraft->KindState[AIRCRAFT_STATE] = FLIGHT_WAITING;
  Signed(aircraft, AIRCRAFT_TARGET_X) = x;
  Signed(aircraft, AIRCRAFT_TARGET_Y) = y;
  Signed(aircraft, AIRCRAFT_TARGET_HEADING) = heading;
  SetAttachmentHeight(FirstChild(aircraft), LiftHeight(hangar));
  // The aircraft starts with the hangar's share of health: a hangar at 300 of 400 gives an
  // aircraft with a maximum of 200 exactly 150 hit points.
  aircraft->HitPoints = Rescale(hangar->HitPoints, aircraft->Type->Signed(MT_MAX_HIT_POINTS),
                                hangar->Type->Signed(MT_MAX_HIT_POINTS), aircraft->HitPoints);
  return true;
}

// Adds the cost of the best researched root module for each aircraft still in its slot; those away
// and those of an unknown army add nothing. The shift is applied once to the sum, so costs of 3200
// and 1600 give 4800 >> 5 = 150.
uint32_t FactoryQueueRefund(ModuleInstance* hangar) {
  if (hangar == nullptr || hangar->Unit == nullptr) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < SlotCount(hangar); ++i) {
    const uint32_t army = hangar->KindState[FACTORY_SLOT_FIRST + i];
    if (army == 0 || (hangar->KindState[FACTORY_OUT] & (1u << i)) != 0) continue;
    const Result<const ArmyType*> type = FindArmyType(army);
    if (type.Failed()) continue;
    if (const ModuleType* root = PickBestResearchedModule(hangar->Unit->Player, type.value->Root()))
      sum += root->Word(MT_COST);
  }
  return sum >> 5;
}

// Aircraft that are away count too, since their slots keep the army id. Slots holding 0xF0 and
// 0xF4 give bits 0 and 2, a mask of 5.
uint32_t FactoryCategories(const ModuleInstance* hangar) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < FACTORY_SLOT_LIMIT; ++i)
    for (uint32_t c = 0; c < FACTORY_CATEGORIES; ++c)
      if (hangar->KindState[FACTORY_SLOT_FIRST + i] == FactoryCategoryArmies[c]) mask |= 1u << c;
  return mask;
}

FactoryQueueInfo GetFactoryQueueInfo(const ModuleInstance* hangar) {
  return {hangar->KindState[FACTORY_FILLED], SlotCount(hangar)};
}

namespace {

// Closes the order first, so the hangar is idle and its power released even when the type has no
// slots and no aircraft is stored.
void FinishAircraft(WorldView* view, ModuleInstance* m) {
  m->KindState[FACTORY_PRODUCTION] = PRODUCER_IDLE;
  m->Flags &= ~MODULE_BUSY;
  // Gives back exactly the demand recorded for this order; clearing the record keeps it from being
  // subtracted twice.
  m->PowerDemand -= m->KindState[PRODUCER_POWER];
  m->KindState[PRODUCER_POWER] = 0;
  const uint32_t slots = SlotCount(m);
  uint32_t slot = 0;
  // Searches downwards, so the empty slot with the highest index is filled first.
  for (uint32_t i = slots; i-- > 0;)
    if (m->KindState[FACTORY_SLOT_FIRST + i] == 0) {
      slot = i;
      break;
    }
  if (slots == 0) return;
  m->KindState[FACTORY_SLOT_FIRST + slot] = m->KindState[PRODUCER_ARMY];
  PlayerRecord* owner = Owner(m);
  if (owner != nullptr) ++owner->UnitsProduced;
  if (m->KindState[FACTORY_FILLED] < slots) ++m->KindState[FACTORY_FILLED];
  if (m->KindState[FACTORY_AT_HOME] < slots) ++m->KindState[FACTORY_AT_HOME];
  // The film is queued only for the player whose view this is, and only for a hangar with a real
  // owner.
  if (owner != nullptr && view != nullptr && m->Unit->Player == view->ViewPlayer && m->Object != nullptr) {
    const Result<const ArmyType*> army = FindArmyType(m->KindState[PRODUCER_ARMY]);
    if (army.Ok())
      ProductionLinks.QueueDeliveryFilm(PickBestResearchedModule(m->Unit->Player, army.value->Root()),
                                        HANGAR_FILM_PRIORITY, m->Object->Transform.t[0], m->Object->Transform.t[1],
                                        view->Yaw, HANGAR_FILM_JUMP);
  }
}

void Produce(WorldView* view, ModuleInstance* m) {
  uint32_t& state = m->KindState[FACTORY_PRODUCTION];
  // An idle hangar either looks for an order or runs research, never both in one step: a set
  // research flag keeps it from picking up an order.
  if (state == PRODUCER_IDLE) {
    if (!Working(m)) return;
    if ((m->Flags & (MODULE_RESEARCHING | MODULE_RESEARCH_UNPAID)) == 0) {
      // FACTORY_FILLED includes aircraft that are away, because launching does not lower it; their
      // slots stay reserved for the return.
      if (m->KindState[FACTORY_FILLED] < SlotCount(m)) (void)PickUpOrder(m, HANGAR_PRODUCT, FACTORY_PRODUCTION);
    } else if ((m->Flags & MODULE_RESEARCHING) != 0) {
      UpdateModuleCommon(view, m);
      UpdateModuleIdle(view, m);
    }
  } else if (state == PRODUCER_BUSY && Working(m) && m->HitPoints > 0) {
    // Progress grows by the game speed and simply stands still while the hangar is unpowered, out
    // of action or without hit points.
    m->KindState[PRODUCER_PROGRESS] += uint32_t(Speed());
    UpdateModuleCommon(view, m);
    UpdateModuleIdle(view, m);
    if (m->Type != nullptr && m->KindState[PRODUCER_PROGRESS] >= m->KindState[PRODUCER_TIME]) FinishAircraft(view, m);
  }
}

// The states run closed, door opening, rising, up, lowering, door closing, closed again, closed.
// One flight takes two rounds, one for take-off and one for landing. The type must not be null,
// which UpdateFactory checks before calling.
void RunLift(WorldView* view, ModuleInstance* m) {
  uint32_t& lift = m->KindState[FACTORY_LIFT];
  WorldObject* o = m->Object;
  const int64_t doorStep = int64_t(m->Type->Signed(MT_SPEED)) * Speed();
  const int64_t liftStep = int64_t(m->Type->Signed(MT_KIND_PARAMETER_3)) * Speed();
  WorldObject* platform = FirstChild(m);
  switch (lift) {
    case LIFT_CLOSED: {
      if (!Working(m)) break;
      for (uint32_t c = 0; c < FACTORY_CATEGORIES; ++c) {
        const uint8_t counter = RallyCounter(m, c);
        if (counter == 0) continue;
        // The pending launch is used up before the spawn is tried, so a category with no aircraft
        // at home runs down to 0 and the search moves on to the next one.
        SetRallyCounter(m, c, uint8_t(counter - 1));
        // Each category owns three consecutive words: target x, target y and heading.
        const uint32_t* rally = &m->KindState[FACTORY_RALLY_FIRST + 3 * c];
        if (SpawnProducedUnit(int32_t(rally[0]), int32_t(rally[1]), int32_t(rally[2]), FactoryCategoryArmies[c], view,
                              m)) {
          // The lift has to leave LIFT_CLOSED in the same step as the spawn: a waiting aircraft
          // that finds it closed takes itself for one that has landed and is removed. The break
          // then limits a round to one launch.
          SetLift(view, m, LIFT_DOOR_OPENING, MT_EVENT_SOUND_1);
          break;
        }
      }
      break;
    }
    case LIFT_DOOR_OPENING:
      if (o == nullptr) break;
      o->ScrollV1 = Clamp32(int64_t(o->ScrollV1) + doorStep > DOOR_OPEN ? DOOR_OPEN : int64_t(o->ScrollV1) + doorStep);
      if (o->ScrollV1 >= DOOR_OPEN) SetLift(view, m, LIFT_RISING, MT_EVENT_SOUND_2);
      break;
    case LIFT_RISING: {
      // A hangar without a platform counts as raised at once, so the waiting aircraft can still
      // take off.
      if (platform == nullptr) {
        lift = LIFT_UP;
        break;
      }
      const int32_t top = m->Type->Signed(MT_LIFT_TOP);
      const int64_t next = int64_t(platform->AttachmentOffset.z) + liftStep;
      SetAttachmentHeight(platform, next >= top ? top : int32_t(next));
      if (platform->AttachmentOffset.z >= top) lift = LIFT_UP;
      break;
    }
    case LIFT_UP: break;  // the aircraft lowers it
    case LIFT_LOWERING: {
      const int32_t rest = LiftRestHeight(m);
      if (platform != nullptr) {
        const int64_t next = int64_t(platform->AttachmentOffset.z) - liftStep;
        SetAttachmentHeight(platform, next <= rest ? rest : int32_t(next));
      }
      // Also true without a platform, so the door closes and the round can end.
      if (platform == nullptr || platform->AttachmentOffset.z <= rest) SetLift(view, m, LIFT_DOOR_CLOSING, MT_EVENT_SOUND_1);
      break;
    }
    case LIFT_DOOR_CLOSING:
      if (o == nullptr) break;
      o->ScrollV1 = int64_t(o->ScrollV1) - doorStep <= 0 ? 0 : Clamp32(int64_t(o->ScrollV1) - doorStep);
      if (o->ScrollV1 <= 0) lift = LIFT_CLOSED_AGAIN;
      break;
    // LIFT_CLOSED_AGAIN arrives here one step after the door shuts. Only then can a new launch
    // start or a returning aircraft claim the lift.
    default: lift = LIFT_CLOSED; break;
  }
}

// The hangar keeps no list of its aircraft, so the whole module pool is searched for salvo
// vehicles that name it as home. A reference of 0 must stop here, or every aircraft without a home
// would match.
template <class Visit>
void ForEachAircraftOf(const ModuleInstance* hangar, const Visit& visit) {
  const ModuleRef ref = ModuleReference(hangar);
  if (ModulePool == nullptr || ref == 0) return;
  for (uint32_t i = 0; i < MODULE_POOL_CAPACITY; ++i) {
    ModuleInstance& m = ModulePool[i];
    if (m.Object != nullptr && m.Type != nullptr && m.Type->Kind() == MODULE_KIND_SALVO_VEHICLE &&
        m.KindState[AIRCRAFT_HOME] == ref)
      visit(m);
  }
}

}  // namespace

void UpdateFactory(WorldView* view, ModuleInstance* module) {
  if (module->Type == nullptr) return;
  if ((module->Flags & MODULE_RECYCLING) != 0)
    ForEachAircraftOf(module, [view](ModuleInstance& aircraft) {
      // Aircraft already being recycled are passed over, so the order is not repeated in every
      // step the hangar's own recycling lasts.
      if ((aircraft.Flags & MODULE_RECYCLING) == 0 && aircraft.Unit != nullptr) RecycleUnit(view, aircraft.Unit);
    });
  // Production comes before the lift, so an aircraft finished in this step can already answer a
  // rally in the same step.
  Produce(view, module);
  RunLift(view, module);
  EmitDamageSmoke(view, module);
}

void ModuleKindInitFactory(const ModuleType* type, ModuleInstance* module) {
  // Clearing every word also sets the starting state: empty slots, none away and no rally pending.
  for (uint32_t& word : module->KindState) word = 0;
  if (WorldObject* o = module->Object) {
    o->Flags |= OBJECT_SCROLL_FIRST;
    o->ScrollFrame1 = type->Signed(MT_KIND_PARAMETER_1);
    o->ScrollU1 = o->ScrollV1 = 0;
  }
}

void ModuleKindDestroyFactory(const ModuleType*, ModuleInstance* module) {
  // The aircraft out lose their home: they recycle on return.
  ForEachAircraftOf(module, [](ModuleInstance& aircraft) { aircraft.KindState[AIRCRAFT_HOME] = 0; });
}

void AnimateFactory(WorldView* view, ModuleInstance* module) {
  const bool working = (module->Flags & MODULE_RESEARCHING) != 0 || module->KindState[FACTORY_PRODUCTION] == PRODUCER_BUSY;
  if (working) AnimateBuildingLoop(view, module);
  const uint32_t lift = module->KindState[FACTORY_LIFT];
  // Sounds in each state between the two closed ones, including while the platform stands raised.
  if (lift != LIFT_CLOSED && lift != LIFT_CLOSED_AGAIN) LoopModuleSound(module, MT_EVENT_SOUND_3, view);
}

// ---- The aircraft -----------------------------------------------------------------

void MapCellAlert(uint32_t attacker, int32_t y, int32_t x, uint32_t sound, WorldView* view) {
  // Sounds for the viewing player when another player's aircraft is over a map cell the viewer
  // sees at this moment. The viewer's own aircraft, and attackers for whom TestPlayerFlag holds,
  // stay silent.
  if (view == nullptr || view->Field == nullptr || view->ViewPlayer >= PLAYER_COUNT) return;
  if (sound == 0 || sound >= ViewSoundCount(view)) return;
  LoopingSoundSlot* sample = ViewSoundSample(view, sound);
  uint32_t column = 0, row = 0;
  if (sample == nullptr || !FindNearestVertexIndex(view->Field, x, y, column, row)) return;
  const uint32_t player = view->ViewPlayer;
  if (player == attacker || attacker >= PLAYER_COUNT || TestPlayerFlag(attacker, player)) return;
  if ((FieldCellAt(view->Field, column, row).Visibility[player] & VISIBILITY_SEEN_NOW) == 0) return;
  PlayerRecord& record = PlayerRecords[player];
  // AttackStep asks on every tick of a run; this gate keeps one run from sounding the alert again
  // and again.
  if (record.AlertCountdown < ALERT_READY) return;
  record.AlertCountdown = 0;
  (void)PlaySampleOnce(RightLevel{WorldSoundVolume}, LeftLevel{WorldSoundVolume}, sample->Sample);
}

namespace {

void StartAttackRun(WorldView* view, ModuleInstance* m) {
  WorldObject* o = m->Object;
  const ModuleType* type = m->Type;
  const int32_t speed = type->Signed(MT_SPEED);
  const int32_t approach = type->Signed(MT_KIND_PARAMETER_3);
  const int32_t heading = Signed(m, AIRCRAFT_TARGET_HEADING);
  // The run starts this far before the target and ends as far behind it. With speed 100 and an
  // approach of 50 ticks, back is 5000 and the phase 100 ticks; c starts at -5000 and reaches 0
  // over the target.
  const int64_t back = int64_t(speed) * approach;
  PutAt(o, Clamp32(int64_t(Signed(m, AIRCRAFT_TARGET_X)) - ((back * CosOf(heading)) >> 28)),
        Clamp32(int64_t(Signed(m, AIRCRAFT_TARGET_Y)) - ((back * SinOf(heading)) >> 28)));
  o->Yaw = heading;
  Signed(m, AIRCRAFT_TARGET_TICKS) = approach;
  Signed(m, AIRCRAFT_PHASE) = Clamp32(2 * int64_t(approach));
  Signed(m, AIRCRAFT_CLIMB) = Clamp32(-back);
  m->KindState[AIRCRAFT_STATE] = FLIGHT_ATTACK;
  int32_t highest = 0;
  // Samples the terrain every 10 ticks of flight, both ends included when the phase is a multiple
  // of 10: a phase of 100 gives 11 samples. It relies on PutAt having already moved the object to
  // the start of the run.
  const int32_t samples = (Signed(m, AIRCRAFT_PHASE) > 0 ? Signed(m, AIRCRAFT_PHASE) / 10 : 0) + 1;
  for (int32_t i = 0; i < samples; ++i) {
    const int64_t along = int64_t(i) * 10 * speed;
    const int32_t h = SurfaceAt(view, Clamp32(o->Transform.t[0] + ((along * CosOf(heading)) >> 28)),
                                Clamp32(o->Transform.t[1] + ((along * SinOf(heading)) >> 28)));
    if (h > highest) highest = h;
  }
  // One level for the whole run, taken from the highest ground on the path, so the aircraft does
  // not follow every bump. The lift height is the one saved while it waited on the platform.
  Signed(m, AIRCRAFT_CRUISE) = Clamp32(int64_t(highest) + 2 * int64_t(Signed(m, AIRCRAFT_LIFT_HEIGHT)) + CRUISE_MARGIN);
}

// Muzzles are numbered 1 to 7 in the order they fire. An aircraft without a body or a type without
// a shot drops nothing.
void DropSalvo(WorldView* view, ModuleInstance* m, uint32_t muzzle) {
  WorldObject* body = FirstChild(m);
  if (body == nullptr || m->Type->Shot == nullptr) return;
  const ModelTreeNode* root = ModelNodeAt(m->Type->RootNode);
  const ModelTreeNode* node = root != nullptr && root->ChildCount > 0 ? ModelNodeAt(root->Children[0]) : nullptr;
  const Vector3 at{body->Transform.t[0], body->Transform.t[1], body->Transform.t[2]};
  AircraftLinks.FireShotSalvo(nullptr, Clamp32(int64_t(at.z) - SALVO_DROP), at.y, at.x, muzzle, m->Type->Shot, body, node, view);
}

void AttackStep(WorldView* view, ModuleInstance* m) {
  WorldObject* o = m->Object;
  WorldObject* body = FirstChild(m);
  const ModuleType* type = m->Type;
  const int32_t speed = type->Signed(MT_SPEED), climb = type->Signed(MT_TRACK_SCROLL);
  int32_t& c = Signed(m, AIRCRAFT_CLIMB);
  MoveForward(o, int64_t(speed) * Speed());
  // The body's offset is measured from the ground object, so the terrain is subtracted to hold a
  // level path: cruise 5000 and climb term 64 give 3864 over ground at 1200 and 3564 over ground
  // at 1500.
  const int64_t height =
      int64_t(Signed(m, AIRCRAFT_CRUISE)) + ClimbTerm(c, climb) - SurfaceAt(view, o->Transform.t[0], o->Transform.t[1]);
  SetAttachmentHeight(body, Clamp32(height));
  Pitch(body, c, climb);
  // Grows by the same distance MoveForward covers, so c remains the signed distance along the path
  // from its lowest point.
  c = Clamp32(int64_t(c) + int64_t(speed) * Speed());
  const int32_t interval = type->Signed(MT_RELOAD);
  int32_t& target = Signed(m, AIRCRAFT_TARGET_TICKS);
  int32_t& phase = Signed(m, AIRCRAFT_PHASE);
  // Counts single ticks even at higher game speeds, because salvos are matched by equality and a
  // larger stride could jump over one.
  for (int32_t i = 0; i < Speed(); ++i) {
    --target;
    --phase;
    if (phase < 0) {
      // The run is over: the aircraft is taken off the map at once and the remaining ticks of this
      // step are dropped.
      PutAt(o, OFF_MAP_X, OFF_MAP_Y);
      m->KindState[AIRCRAFT_STATE] = FLIGHT_RETURNING;
      return;
    }
    if (m->Unit != nullptr) MapCellAlert(m->Unit->Player, o->Transform.t[1], o->Transform.t[0], type->Word(MT_EVENT_SOUND_1), view);
    // An interval of 0 would make all seven salvos match at the same tick.
    if (interval <= 0) continue;
    // With an interval of 5, salvos fall 15, 10 and 5 ticks before the target, over it, and 5, 10
    // and 15 ticks after it, from muzzles 1 to 7.
    for (int32_t k = SALVO_REACH; k >= -SALVO_REACH; --k)
      if (int64_t(target) == int64_t(k) * interval) DropSalvo(view, m, uint32_t(4 - k));
  }
}

// Landing and take-off: the body rides the lift plus the climb term.
void LiftFlight(WorldView* view, ModuleInstance* m, ModuleInstance* home) {
  WorldObject* o = m->Object;
  WorldObject* body = FirstChild(m);
  const ModuleType* type = m->Type;
  const int32_t speed = type->Signed(MT_SPEED), climb = type->Signed(MT_TRACK_SCROLL);
  int32_t& c = Signed(m, AIRCRAFT_CLIMB);
  // If the hangar is lost in mid-flight, the last saved platform height keeps the path continuous.
  const int32_t lift = home != nullptr ? LiftHeight(home) : Signed(m, AIRCRAFT_LIFT_HEIGHT);
  SetAttachmentHeight(body, Clamp32(int64_t(lift) + ClimbTerm(c, climb)));
  Pitch(body, c, climb);
  c = Clamp32(int64_t(c) + int64_t(speed) * Speed());
  MoveForward(o, int64_t(speed) * Speed());
  int32_t& phase = Signed(m, AIRCRAFT_PHASE);
  if (m->KindState[AIRCRAFT_STATE] == FLIGHT_LANDING) {
    phase -= Speed();
    if (phase > 0) return;
    // Waiting serves both ends of a flight: after landing, the aircraft rides the platform down
    // until the door has closed.
    m->KindState[AIRCRAFT_STATE] = FLIGHT_WAITING;
    if (home == nullptr) return;
    SetLift(view, home, LIFT_LOWERING, MT_EVENT_SOUND_2);
    // Puts the hangar's health on the aircraft's scale. If the aircraft is worse off, the hangar
    // takes half the gap as damage: a full hangar against an aircraft at 120 of 200 gives (200 -
    // 120) / 2 = 40.
    const int32_t scaled = Rescale(home->HitPoints, type->Signed(MT_MAX_HIT_POINTS),
                                   home->Type->Signed(MT_MAX_HIT_POINTS), m->HitPoints);
    if (scaled > m->HitPoints) DamageModule(Clamp32((int64_t(scaled) - m->HitPoints) / 2), home);
    return;
  }
  int32_t& liftFree = Signed(m, AIRCRAFT_LIFT_FREE);
  // The test for a positive value makes the lowering order go out once, in the step where the
  // countdown runs out, while the aircraft flies on.
  if (liftFree > 0) {
    liftFree -= Speed();
    if (liftFree <= 0 && home != nullptr) SetLift(view, home, LIFT_LOWERING, MT_EVENT_SOUND_2);
  }
  phase -= Speed();
  if (phase <= 0) {
    PutAt(o, OFF_MAP_X, OFF_MAP_Y);
    m->KindState[AIRCRAFT_STATE] = FLIGHT_OFF_MAP;
  }
}

}  // namespace

void UpdateSalvoVehicle(WorldView* view, ModuleInstance* module) {
  WorldObject* o = module->Object;
  const ModuleType* type = module->Type;
  if (o == nullptr || type == nullptr) return;
  // Looked up anew in every step, so the loss of the hangar is noticed in whichever state the
  // aircraft is.
  ModuleInstance* home = Home(module);
  WorldObject* body = FirstChild(module);
  uint32_t& state = module->KindState[AIRCRAFT_STATE];
  const int32_t speed = type->Signed(MT_SPEED);
  switch (state) {
    case FLIGHT_PARKED: SetAttachmentHeight(body, home != nullptr ? LiftHeight(home) : AIRCRAFT_PARKED_HEIGHT); break;
    case FLIGHT_WAITING: {
      // Without a hangar the lift counts as up, so the aircraft takes off instead of waiting for
      // ever.
      const uint32_t lift = home != nullptr ? home->KindState[FACTORY_LIFT] : LIFT_UP;
      if (lift == LIFT_UP) {
        state = FLIGHT_TAKING_OFF;
        // Starting at the bottom of the parabola makes the aircraft leave the platform level and
        // then climb.
        Signed(module, AIRCRAFT_CLIMB) = 0;
        Signed(module, AIRCRAFT_LIFT_FREE) = type->Signed(MT_KIND_PARAMETER_1);
        Signed(module, AIRCRAFT_PHASE) = type->Signed(MT_KIND_PARAMETER_2);
      } else if (lift == LIFT_CLOSED || lift == LIFT_CLOSED_AGAIN) {
        // Back in the hangar.
        CreateEffect(EFFECT_REFERENCE_MODULE, module, o->Yaw, o->UpElevation, o->UpAzimuth, o->Transform.t[2],
                     o->Transform.t[1], o->Transform.t[0], type->RecycleEffect, view);
        // ModuleKindDestroySalvoVehicle reads this flag to count the aircraft as back at home, so
        // it must be set before the unit is destroyed.
        module->Flags |= MODULE_GONE;
        if (module->Unit != nullptr) DestroyUnit(view, module->Unit);
        return;  // the module is free now
      } else {
        // The home cannot be null here, as a missing one was treated as LIFT_UP above. The saved
        // height later sets the cruise level.
        Signed(module, AIRCRAFT_LIFT_HEIGHT) = LiftHeight(home);
        SetAttachmentHeight(body, Signed(module, AIRCRAFT_LIFT_HEIGHT));
      }
      break;
    }
    case FLIGHT_LANDING:
    case FLIGHT_TAKING_OFF: LiftFlight(view, module, home); break;
    case FLIGHT_OFF_MAP: StartAttackRun(view, module); break;
    case FLIGHT_ATTACK: AttackStep(view, module); break;
    case FLIGHT_RETURNING:
      if (home == nullptr) {
        if (module->Unit != nullptr && (module->Flags & MODULE_RECYCLING) == 0) RecycleUnit(view, module->Unit);
        break;
      }
      // The aircraft stays off the map until the hangar is fully idle. Opening the door at once
      // claims the lift, so no launch or other landing can take it meanwhile.
      if (home->KindState[FACTORY_LIFT] == LIFT_CLOSED && home->Object != nullptr) {
        SetLift(view, home, LIFT_DOOR_OPENING, MT_EVENT_SOUND_1);
        const WorldObject* h = home->Object;
        // Places the aircraft so that it ends exactly over the hangar: at speed 100 with 60 ticks
        // it starts 6000 behind, and c climbs from -6000 to 0 as the phase runs out, which brings
        // the body down to the platform.
        const int64_t back = int64_t(speed) * type->Signed(MT_KIND_PARAMETER_2);
        PutAt(o, Clamp32(h->Transform.t[0] - ((back * CosOf(h->Yaw)) >> 28)),
              Clamp32(h->Transform.t[1] - ((back * SinOf(h->Yaw)) >> 28)));
        o->Yaw = h->Yaw;
        Signed(module, AIRCRAFT_PHASE) = type->Signed(MT_KIND_PARAMETER_2);
        Signed(module, AIRCRAFT_CLIMB) = Clamp32(-back);
        state = FLIGHT_LANDING;
      }
      break;
    default: break;
  }
  // The ground point stays on the ground, keeping its heading and pitch.
  const uint32_t movement = type->Word(MT_MOVEMENT_CLASS);
  if (movement < MOVEMENT_CLASS_COUNT) {
    const int32_t a = o->UpAzimuth, b = o->UpElevation;
    PlacementTable[movement](view, o, {o->Transform.t[0], o->Transform.t[1], type->Signed(MT_GROUND_HEIGHT)});
    o->UpAzimuth = a;
    o->UpElevation = b;
  }
  // The state is the one after the switch, so an aircraft that took off in this step is already
  // included.
  if (state != FLIGHT_PARKED && state != FLIGHT_WAITING) UpdateModuleCommon(view, module);
  EmitDamageSmoke(view, module);
  // Comes after all movement, so the transform, radius and band masks belong to this step's
  // position.
  UpdateObjectTransform(o);
  ComputeObjectRadius(o);
  UpdateObjectBandMasks(o, type->Signed(MT_FOOTPRINT_RADIUS));
}

void ModuleKindInitSalvoVehicle(const ModuleType*, ModuleInstance* module) {
  // A new aircraft has no home and stays parked; SpawnProducedUnit links it to its hangar
  // afterwards.
  module->KindState[AIRCRAFT_HOME] = 0;
  module->KindState[AIRCRAFT_STATE] = FLIGHT_PARKED;
  SetAttachmentHeight(FirstChild(module), AIRCRAFT_PARKED_HEIGHT);
}

void ModuleKindDestroySalvoVehicle(const ModuleType*, ModuleInstance* module) {
  ModuleInstance* home = Home(module);
  if (home == nullptr) return;
  const uint32_t army = module->Unit != nullptr ? module->Unit->ArmyId : 0;
  for (uint32_t i = 0; i < SlotCount(home); ++i) {
    // Aircraft of the same army are interchangeable, so the first slot that holds the army and is
    // marked out is the one settled.
    if (home->KindState[FACTORY_SLOT_FIRST + i] != army || (home->KindState[FACTORY_OUT] & (1u << i)) == 0) continue;
    home->KindState[FACTORY_OUT] &= ~(1u << i);
    // Only one that went back in counts at home; one recycled out there is lost.
    if ((module->Flags & (MODULE_GONE | MODULE_RECYCLED)) == MODULE_GONE) {
      ++home->KindState[FACTORY_AT_HOME];
    } else {
      // A lost aircraft frees its slot, which lets the hangar take a new order.
      home->KindState[FACTORY_SLOT_FIRST + i] = 0;
      if (home->KindState[FACTORY_FILLED] > 0) --home->KindState[FACTORY_FILLED];
    }
    break;
  }
}

void AnimateSalvoVehicle(WorldView* view, ModuleInstance* module) { LoopModuleSound(module, MT_WORK_SOUND, view); }

void SalvoVehicleFromSaveForm(ModuleInstance* module, const uint8_t*) {
  // A loaded reference that does not name a live factory becomes 0. The module pool must already
  // hold the loaded hangars, or good links would be cut too.
  const uint32_t home = module->KindState[AIRCRAFT_HOME];
  const ModuleInstance* m = ModuleAt(home);
  if (home != 0 &&
      (m == nullptr || m->Object == nullptr || m->Type == nullptr || m->Type->Kind() != MODULE_KIND_FACTORY))
    module->KindState[AIRCRAFT_HOME] = 0;
}

// Until this has run, the table does not lead to these handlers. Only the aircraft gets a load
// routine here, since it holds a reference to another module.
void InstallFactoryRoutines() {
  ModuleKindTable.Update[MODULE_KIND_FACTORY] = UpdateFactory;
  ModuleKindTable.Animate[MODULE_KIND_FACTORY] = AnimateFactory;
  ModuleKindTable.Init[MODULE_KIND_FACTORY] = ModuleKindInitFactory;
  ModuleKindTable.Destroy[MODULE_KIND_FACTORY] = ModuleKindDestroyFactory;
  ModuleKindTable.Update[MODULE_KIND_SALVO_VEHICLE] = UpdateSalvoVehicle;
  ModuleKindTable.Animate[MODULE_KIND_SALVO_VEHICLE] = AnimateSalvoVehicle;
  ModuleKindTable.Init[MODULE_KIND_SALVO_VEHICLE] = ModuleKindInitSalvoVehicle;
  ModuleKindTable.Destroy[MODULE_KIND_SALVO_VEHICLE] = ModuleKindDestroySalvoVehicle;
  ModuleKindTable.FromSaveForm[MODULE_KIND_SALVO_VEHICLE] = SalvoVehicleFromSaveForm;
}
