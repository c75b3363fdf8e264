/*
 * Runs two module kinds step by step: wrecks that sink until they are removed, and gates whose
 * door slides open on request and closes again. Their progress lives in the module's KindState
 * words, which the init routines zero and the updates advance by the type's speed times the game
 * speed. A drive asks through RequestGateOpen, which only sets the request and its time;
 * UpdateGate does the moving.
 */
#include "world/wrecks_gates.h"

#include "graphics/models.h"
#include "shared/session_values.h"
#include "shared/world_object.h"
#include "world/damage.h"
#include "world/drives.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/module_update.h"

namespace {

int32_t& Word(ModuleInstance* m, uint32_t index) { return reinterpret_cast<int32_t&>(m->KindState[index]); }
// A game speed of zero or less counts as 1, so wrecks and gates still move on each update.
int32_t Speed() { return GameSpeed > 0 ? GameSpeed : 1; }

// Without a model the height is 0, so a wreck goes as soon as its depth is above zero.
int32_t ModelHeight(const WorldObject* o) {
  return o != nullptr && o->Model != nullptr ? o->Model->Box[5] - o->Model->Box[4] : 0;
}

WorldObject* Door(const ModuleInstance* m) {
  const WorldObject* o = m->Object;
  return o != nullptr && AttachmentSlots(o) > 0 ? o->Attachments[0] : nullptr;
}

// Moves the door and the travel together; false when nothing moved.
bool MoveDoor(ModuleInstance* m, int64_t delta) {
  // Travel is 0 when closed and negative when open. From -30 a closing step of 50 would reach 20,
  // is cut to 0, and the door moves by just 30. Travel advances even if no door is attached.
  int32_t& travel = Word(m, GATE_TRAVEL);
  int64_t next = int64_t(travel) + delta;
  if (next > 0) next = 0;  // closing stops exactly at the closed door
  if (next < INT32_MIN) next = INT32_MIN;
  const int32_t moved = int32_t(next - travel);
  if (moved == 0) return false;
  travel = int32_t(next);
  if (WorldObject* door = Door(m)) door->AttachmentOffset.z = int32_t(uint32_t(door->AttachmentOffset.z) + uint32_t(moved));
  return true;
}

}  // namespace

void UpdateWreck(WorldView* view, ModuleInstance* module) {
  UpdateModuleCommon(view, module);
  if (module->Type == nullptr) return;
  WorldObject* o = module->Object;
  if (o == nullptr) return;
  // A negative speed sinks the wreck: -2 at game speed 3 lowers it by 6 and adds 6 to the depth.
  // With a model 20 high, the fourth such step reaches 24 and removes it.
  const int64_t change = int64_t(module->Type->Signed(MT_SPEED)) * Speed();
  o->Transform.t[2] = int32_t(uint32_t(o->Transform.t[2]) + uint32_t(change));
  int32_t& depth = Word(module, WRECK_DEPTH);
  const int64_t sunk = int64_t(depth) - change;
  depth = int32_t(sunk > INT32_MAX ? INT32_MAX : sunk < INT32_MIN ? INT32_MIN : sunk);
  if (depth > ModelHeight(o)) {
    // Removed, not destroyed: it leaves nothing behind.
    module->Flags |= MODULE_GONE;
    DestroyModuleTree(view, module);
    // Leaves before the transform update, which must not touch the object of a destroyed module.
    return;
  }
  UpdateObjectTransform(o);
}

void ModuleKindInitWreck(const ModuleType*, ModuleInstance* module) { Word(module, WRECK_DEPTH) = 0; }

void UpdateGate(WorldView* view, ModuleInstance* module) {
  const ModuleType* type = module->Type;
  uint32_t& state = module->KindState[GATE_STATE];
  int32_t& ticks = Word(module, GATE_KEEP_OPEN);
  // The open position, below zero for a gate that opens.
  const int32_t openTravel = type->Signed(MT_LOW_PITCH);
  const int64_t step = int64_t(type->Signed(MT_SPEED)) * Speed();
  bool moved = false;
  if ((state & GATE_OPEN_REQUESTED) != 0) {
    // The keep-open ticks count steps, whatever the game speed.
    if (ticks > 0) --ticks;
    // Set on trial; the travel test below takes it back while the door still has way to go.
    state |= GATE_FULLY_OPEN;
    if (ticks <= 0) {
      state &= ~GATE_OPEN_REQUESTED;
      if (ModuleInstance* passer = module->Contact) {
        ticks = GATE_PASSING_TICKS;
        // Contact is dropped first and restored only if the passer still overlaps the gate. Then
        // the gate stays open for another GATE_PASSING_TICKS; otherwise it is free for the next
        // mover.
        module->Contact = nullptr;
        const WorldObject* p = passer->Object;
        if (p != nullptr && passer->Type != nullptr &&
            TestModuleCircleOverlap(passer->Type->Signed(MT_FOOTPRINT_RADIUS), p->Transform.t[1], p->Transform.t[0],
                                    module)) {
          module->Contact = passer;
          state |= GATE_OPEN_REQUESTED;
        }
      }
    }
    // Opening stops at the first step at or past the limit: with -100 and steps of 30 the door
    // ends at -120.
    if (Word(module, GATE_TRAVEL) > openTravel) {
      state &= ~GATE_FULLY_OPEN;
      if (Word(module, GATE_TRAVEL) == 0) PlayModuleSoundOnce(module, MT_EVENT_SOUND_1, view);
      moved = MoveDoor(module, -step);
    }
  } else if (Word(module, GATE_TRAVEL) != 0) {
    // Sounds only when closing starts from fully open; a door turning back halfway is silent.
    if (Word(module, GATE_TRAVEL) <= openTravel) PlayModuleSoundOnce(module, MT_EVENT_SOUND_1, view);
    state &= ~GATE_FULLY_OPEN;
    moved = MoveDoor(module, step);
  }
  if (moved && module->Object != nullptr) UpdateObjectTransform(module->Object);
}

// The keep-open count needs no start value, as it is read only under a request and RequestGateOpen
// sets both.
void ModuleKindInitGate(const ModuleType*, ModuleInstance* module) {
  module->KindState[GATE_STATE] = 0;
  Word(module, GATE_TRAVEL) = 0;
}

// While a passer is recorded, further requests are ignored. Before the gate is fully open a
// request only renews the time, so a mover must ask again once it is open to be linked as the
// passer.
void RequestGateOpen(ModuleInstance* gate, ModuleInstance* mover) {
  if (gate == nullptr || mover == nullptr || gate->Contact != nullptr) return;
  gate->KindState[GATE_STATE] |= GATE_OPEN_REQUESTED;
  Word(gate, GATE_KEEP_OPEN) = GATE_KEEP_OPEN_TICKS;
  if ((gate->KindState[GATE_STATE] & GATE_FULLY_OPEN) != 0) {
    gate->Contact = mover;
    mover->Contact = gate;
  }
}

// The Init entries matter as much as the Update ones, since the updates count on from the words
// they clear.
void InstallWreckAndGateRoutines() {
  ModuleKindTable.Update[MODULE_KIND_WRECK] = UpdateWreck;
  ModuleKindTable.Init[MODULE_KIND_WRECK] = ModuleKindInitWreck;
  ModuleKindTable.Update[MODULE_KIND_GATE] = UpdateGate;
  ModuleKindTable.Init[MODULE_KIND_GATE] = ModuleKindInitGate;
  DriveLinks.RequestGateOpen = RequestGateOpen;
  // A drive pushing an obstacle crushes it; water harms the drives that mind it.
  DriveLinks.DamageModule = DamageModule;
  DriveLinks.DamageModuleByAttacker = DamageModuleByAttacker;
}
