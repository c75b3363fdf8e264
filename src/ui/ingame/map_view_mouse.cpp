/*
 * Turns mouse events over the map view into game commands, cursor shapes and short-lived previews.
 * The hover callback picks a cursor and stores the ground point and rally choice in MapViewInput,
 * from which the pass callback builds preview units. Press, drag and release share that record
 * too, so a press prepares anchors and flags that the later events test. Handlers look for a held
 * item first, then rally mode, then ordinary selection and orders. Previews and order markers are
 * made in phase 0 of a pass and destroyed in its other phase, so both phases must run in pairs.
 */
#include "ui/ingame/map_view_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/models.h"
#include "gui/window_records.h"
#include "platform/keyboard_input.h"
#include "platform/mouse_input.h"
#include "session/game_command.h"
#include "session/game_session.h"
#include "session/level_session.h"
#include "ui/ingame/selection.h"
#include "ui/ingame/game_widget_routines.h"
#include "ui/ingame/selection_overlays.h"
#include "ui/ingame/video_messages.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/placement.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_pick.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

// State shared by the callbacks below. InstallMapViewCallbacks resets it, so nothing here carries
// over once a view is set up again.
MapViewInteraction MapViewInput{};

// Both tables are indexed by the rally mask, Shift 1, Alt 2, Ctrl 4, after it is cut down to what
// the selection supports. Shift with Ctrl gives 5, so cursor 0x2A. Index 0 means no category
// applies.
const int32_t RallyCursorTable[8] = {0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C};
// The lowest set bit decides the army: masks 1, 3, 5 and 7 give 0xF0, 2 and 6 give 0xF2, 4 gives
// 0xF4. The 0 at index 0 suppresses the preview.
const uint32_t RallyPreviewArmyIds[8] = {0, 0xF0, 0xF2, 0xF0, 0xF4, 0xF0, 0xF2, 0xF0};

namespace {

// Either flag stops the mouse handlers. The pass callback tests GAME_INPUT_BLOCKED by itself, so
// previews and markers still appear while paused.
constexpr uint32_t INPUT_OFF = GAME_PAUSED | GAME_INPUT_BLOCKED;
constexpr uint32_t HEALTH_WHOLE = 0x1000;
constexpr uint32_t PREVIEW_COLOUR = 0xCFFFFFFF;
constexpr uint32_t REFUSED_PREVIEW_COLOUR = 0x4FFFFFFF;
// Keeps the top byte and darkens the other three: 0x4FFFFFFF becomes 0x4F707070, and 0xCFFFFFFF
// becomes 0xCF707070.
constexpr uint32_t REFUSED_PREVIEW_MASK = 0xFF707070;
constexpr uint32_t CREATE_PREVIEW = CREATE_UNIT_TEMPORARY;
constexpr uint32_t THREE = 3;
constexpr uint32_t SPAWNER_MARKER_LIMIT = 32;
constexpr uint32_t ORDER_MARKER_LIMIT = 128;
// This size means unscaled: AddOrderMarker leaves the object's scale and height alone when it gets
// it.
constexpr int32_t MARKER_PLAIN_SIZE = 0x1000;
constexpr int32_t MARKER_SCALE_BASE = 0x1A00;
constexpr int32_t MARKER_SCALED_RAISE = 0x144;
constexpr int32_t MARKER_PITCH = 0x4000;
constexpr uint32_t MARKER_COLOUR = 0xFFFFFFFF;
constexpr uint32_t EFFECT_SPAWNER_MARKER = 0x8F;
constexpr uint32_t EFFECT_MOVE_MARKER = 0x94;
constexpr uint32_t EFFECT_ATTACK_MARKER = 0x95;
// Byte offsets turned into indexes of 32-bit words in KindState: (0x78 - 0x60) / 4 is 6 for x, and
// the y word follows at 7.
constexpr uint32_t SPAWNER_TARGET_X_WORD = (0x078 - 0x060) / 4;
constexpr uint32_t SPAWNER_TARGET_Y_WORD = (0x07C - 0x060) / 4;

bool InputOff() { return (GameFlags & INPUT_OFF) != 0; }
bool Disabled(const WorldView* view) { return (view->Flags & WINDOW_DISABLED) != 0; }
bool AtEvent(const WorldView* view) { return (view->State & VIEW_CAMERA_LOCKED) != 0; }
bool ItemHeld() { return (GameFlags & GAME_ITEM_HELD) != 0; }
bool HasGround(int32_t groundDepth) { return groundDepth != VIEW_NO_DEPTH; }

struct Modifiers {
  bool shift, ctrl, alt;
  bool none() const { return !shift && !ctrl && !alt; }
  bool ctrlAlone() const { return ctrl && !shift && !alt; }
  bool shiftOrAlt() const { return shift || alt; }
};
// Reads the modifiers as they are at the moment of the call, so a release is judged by the keys
// held then, not by those held at the press.
Modifiers Keys() {
  const uint32_t m = KeyModifierState;
  return {(m & KEY_SHIFT) != 0, (m & KEY_CTRL) != 0, (m & KEY_ALT) != 0};
}

// The unit under the cursor: a unit object not hidden behind the ground
// point, optionally not of the neutral owner. The ground depth is a camera z,
// the pick depth an eye distance, which grows away from the screen's middle:
// the object is measured as the ground is.
UnitRecord* HoveredUnit(const WorldObject* object, int32_t groundDepth, bool withNeutral) {
  if (object == nullptr || object->Class != WORLD_CLASS_UNIT) return nullptr;
  const int32_t depth = CameraDepthOf({object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]});
  // Widened to 64 bits so that the subtraction cannot overflow. An object may lie up to
  // HIDDEN_OBJECT_DEPTH behind the ground point and still count as hovered.
  if (int64_t(depth) - HIDDEN_OBJECT_DEPTH > int64_t(groundDepth)) return nullptr;
  UnitRecord* unit = UnitOfObject(object);
  if (unit == nullptr || unit->Object == 0 || IsTemporaryUnit(unit)) return nullptr;
  // Player 0 is the neutral owner. Rally mode passes withNeutral as true; ordinary hover and
  // release pass false and so see bare ground there.
  if (!withNeutral && unit->Player == 0) return nullptr;
  return unit;
}

bool NotHostile(const WorldView* view, const UnitRecord* unit) {
  return unit->Player == view->ViewPlayer || TestPlayerFlag(view->ViewPlayer, unit->Player);
}
bool Own(const WorldView* view, const UnitRecord* unit) { return unit->Player == view->ViewPlayer; }
bool FullHealth(const UnitRecord* unit) { return UnitHealthRatioValue(unit) >= HEALTH_WHOLE; }
int32_t UnitShape(const WorldView* view, const UnitRecord* unit) {
  return Own(view, unit) ? CURSOR_OWN_UNIT : CURSOR_OTHER_UNIT;
}
uint32_t Ref(const UnitRecord* unit) { return UnitReference(unit); }

// Shift 1, Alt 2, Ctrl 4; none of them: every category.
uint32_t RallyMask(const Modifiers& keys) {
  // Callers mask the result with GetSelectionRallyMask, so 7 ends up as all that the selection
  // supports, while Shift with Ctrl (5) on a selection supporting only 4 ends up as 4.
  if (keys.none()) return 7;
  return (keys.shift ? 1u : 0u) | (keys.alt ? 2u : 0u) | (keys.ctrl ? 4u : 0u);
}

bool InRallyMode(const WorldView* view) { return SelectionHasFactory(view->ViewPlayer); }

// Repairers over a unit: a damaged friend can be repaired.
int32_t RepairerShape(const WorldView* view, const UnitRecord* unit) {
  if (unit == nullptr) return CURSOR_NORMAL;
  if (!NotHostile(view, unit)) return CURSOR_ATTACK_FRIEND;
  if (FullHealth(unit)) return UnitShape(view, unit);
  // A damaged friend shows the attack shape because repair goes out as CMD_ATTACK_UNIT in
  // ReleaseOverUnit.
  return IsUnitSelected(unit) ? CURSOR_NORMAL : CURSOR_ATTACK;
}

// With no unit under the cursor this still answers the attack shape, since Ctrl over bare ground
// orders an attack on the ground.
int32_t AttackShape(const WorldView* view, const UnitRecord* unit) {
  if (!SelectionHasAttacker()) return CURSOR_NORMAL;
  if (unit == nullptr || !NotHostile(view, unit)) return CURSOR_ATTACK;
  return IsUnitSelected(unit) ? CURSOR_NORMAL : CURSOR_ATTACK_FRIEND;
}

// A held item or the rally heading turns by the horizontal movement while
// the cursor is kept on the anchor.
void TurnAroundAnchor(WorldView* view, int32_t anchorX, int32_t anchorY, int32_t& angle) {
  const int32_t dx = view->DragCurrentX - anchorX;
  // The mask keeps the angle within 0 to 0xFFFF and wraps it both ways: 0x0010 turned by -0x20
  // becomes 0xFFF0.
  angle = int32_t(uint32_t(angle + HELD_ITEM_TURN_PER_PIXEL * dx) & 0xFFFF);
  // Putting the cursor back makes the next dx count new movement alone; otherwise the same
  // distance would be added again at each drag event.
  MouseVectors.SetMousePosition(anchorX, anchorY);
}

bool CameraButtonHeld() { return (MouseButtons.load() & MOUSE_BIT_BUTTON1) != 0; }

// One command carries up to three unit references, with 0 in the unused places. Seven units make
// three commands, the last holding one unit and two zeros. A count of 0 sends nothing.
void SendInThrees(const uint32_t* units, uint32_t count, uint32_t command) {
  for (uint32_t i = 0; i < count; i += THREE) {
    const uint32_t b = i + 1 < count ? units[i + 1] : 0;
    const uint32_t c = i + 2 < count ? units[i + 2] : 0;
    IssueCommand(units[i], b, c, command);
  }
}

void RubberBandStep(WorldView* view) {
  if ((view->State & VIEW_DRAG_FRAME) == 0) {
    // Movement below the threshold on both axes is still a click, so a slightly shaky press keeps
    // its meaning at release.
    if (std::abs(view->DragCurrentX - view->DragPressX) < DRAG_FRAME_THRESHOLD &&
        std::abs(view->DragCurrentY - view->DragPressY) < DRAG_FRAME_THRESHOLD)
      return;
    view->State |= VIEW_DRAG_FRAME;
    // The old selection is cleared once, when the frame starts. Units are compared from the next
    // step on, so the additions follow the clearing.
    IssueCommand(0, 0, 0, CMD_CLEAR_SELECTION);
    return;
  }
  // Changes per step are capped by these arrays. Units beyond the cap are not lost: they still
  // differ from the frame at the next drag event and are taken then.
  uint32_t adds[DRAG_FRAME_CHANGES_PER_STEP], removes[DRAG_FRAME_CHANGES_PER_STEP];
  uint32_t addCount = 0, removeCount = 0;
  constexpr uint32_t SHOWN_AND_PICKABLE = OBJECT_DRAWN | OBJECT_PICKABLE;
  for (WorldObject* o = view->VisibleList; o != nullptr; o = o->Next) {
    if (o->Class != WORLD_CLASS_UNIT || (o->Flags & SHOWN_AND_PICKABLE) != SHOWN_AND_PICKABLE) continue;
    const UnitRecord* unit = UnitOfObject(o);
    if (unit == nullptr || IsTemporaryUnit(unit) || !Own(view, unit)) continue;
    const bool inside = IsObjectInScreenRect(view, o);
    const bool selected = IsUnitSelected(unit);
    const uint32_t reference = Ref(unit);
    // The selection does not change until a posted command has run, so a unit may look unselected
    // for several steps. The queue test stops it from being posted again meanwhile.
    if (inside && !selected && addCount < DRAG_FRAME_CHANGES_PER_STEP &&
        !IsCommandQueued(CMD_ADD_UNITS_TO_SELECTION, reference))
      adds[addCount++] = reference;
    if (!inside && selected && removeCount < DRAG_FRAME_CHANGES_PER_STEP &&
        !IsCommandQueued(CMD_REMOVE_UNITS_FROM_SELECTION, reference))
      removes[removeCount++] = reference;
  }
  SendInThrees(removes, removeCount, CMD_REMOVE_UNITS_FROM_SELECTION);
  SendInThrees(adds, addCount, CMD_ADD_UNITS_TO_SELECTION);
}

// The release over a unit with an own selection and Ctrl alone or no modifier.
void ReleaseOverUnit(const WorldView* view, UnitRecord* unit, bool ctrl) {
  const bool friendly = NotHostile(view, unit);
  if (SelectionAllRepairers()) {
    if (!friendly) return;
    if (!FullHealth(unit)) {
      IssueCommand(Ref(unit), 0, 0, CMD_ATTACK_UNIT);  // repair it
      return;
    }
  } else if (!friendly) {
    IssueCommand(Ref(unit), 0, 0, CMD_ATTACK_UNIT);
    return;
  } else if (ctrl) {
    if (!IsUnitSelected(unit)) IssueCommand(Ref(unit), 0, 0, CMD_ATTACK_UNIT);
    return;
  }
  if (!Own(view, unit)) return;
  // The press stored this flag in the view's state, so the release can tell an alternate press and
  // select all of the same type instead of one unit.
  const bool alternate = (view->State & VIEW_ALTERNATE_PRESS) != 0;
  IssueCommand(Ref(unit), 0, 0, alternate ? uint32_t(CMD_SELECT_SAME_TYPE) : uint32_t(CMD_SELECT_UNIT));
}

// Takes the pointer by reference and nulls it, so a second call in a later pass does nothing.
void DestroyPreview(WorldView* view, UnitRecord*& unit) {
  if (unit != nullptr) DestroyUnit(view, unit);
  unit = nullptr;
}

// A temporary unit of the army at the point, in the colour; null when none can be made.
UnitRecord* MakePreview(WorldView* view, uint32_t armyId, int32_t angle, int32_t x, int32_t y, uint32_t colour) {
  const Result<UnitRecord*> made = CreateUnit(CREATE_PREVIEW, angle, y, x, view->ViewPlayer, armyId, view);
  if (made.Failed()) return nullptr;
  // A unit without an object is still returned, uncoloured, so that the caller keeps the pointer
  // and can destroy it.
  if (WorldObject* object = UnitObject(view, made.value)) {
    object->Colour = colour;
    UpdateObjectTransform(object);
  }
  return made.value;
}

void DrawHeldItem(WorldView* view) {
  MapViewInteraction& s = MapViewInput;
  if (s.PlacementPreviewType == 0 || !HasGround(s.HeldGroundDepth)) return;
  // Where it fits near the held point. Where it fits nowhere, a faint preview
  // at the held point only when a spawner or extractor test said why (the
  // refusal count moved); a plain misfit shows nothing.
  uint32_t colour = PREVIEW_COLOUR;
  int32_t x = s.HeldGroundX, y = s.HeldGroundY;
  // The counter starts from 1, so a value above 1 after the search means that a test reported a
  // refusal.
  PlacementRefusalCount = 1;
  const auto found = FindPlacementNear(0, s.PlacementAngle, y, x, s.PlacementPreviewType, view->ViewPlayer, view);
  if (found) {
    x = found->X;
    y = found->Y;
  } else {
    if (PlacementRefusalCount <= 1) return;
    colour = REFUSED_PREVIEW_COLOUR;
  }
  // Refused by the plain tests (not by a builder's reach): greyed.
  PlacementRefusalCount = 1;
  // The test runs at the point finally chosen. An item that fits nowhere and also fails here
  // without a counted refusal is drawn in 0x4F707070.
  if (!TestArmyPlacement(1, 0, s.PlacementAngle, y, x, s.PlacementPreviewType, view->ViewPlayer, view) &&
      PlacementRefusalCount <= 1)
    colour &= REFUSED_PREVIEW_MASK;
  s.PreviewUnit = MakePreview(view, s.PlacementPreviewType, s.PlacementAngle, x, y, colour);
}

// The order markers of one pass: display-only effects of this machine.
struct MarkerList {
  EffectInstance* effects[SPAWNER_MARKER_LIMIT + ORDER_MARKER_LIMIT];
  UnitPoint points[SPAWNER_MARKER_LIMIT + ORDER_MARKER_LIMIT];
  uint32_t count;
};
MarkerList Markers{};

// Compares exact coordinates, so a group ordered to one point shares a single marker instead of
// stacking one for each unit.
bool MarkerStandsAt(int32_t x, int32_t y) {
  for (uint32_t i = 0; i < Markers.count; ++i)
    if (Markers.points[i].X == x && Markers.points[i].Y == y) return true;
  return false;
}

const WorldObject* UnitBody(const UnitRecord* unit) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  return root != nullptr ? root->Object : nullptr;
}
uint32_t RootKindOf(const UnitRecord* unit) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  // MODULE_KIND_COUNT stands for no kind. Callers must test for it before they treat the result as
  // a real kind.
  return root != nullptr && root->Type != nullptr ? root->Type->Kind() : MODULE_KIND_COUNT;
}

// A marker unless one stands there already, or the unit itself does.
void PlaceMarker(int32_t size, const WorldObject* unitObject, int32_t x, int32_t y, uint32_t effectType,
                 WorldView* view) {
  // A unit already standing on its target point needs no marker there.
  if (unitObject != nullptr && unitObject->Transform.t[0] == x && unitObject->Transform.t[1] == y) return;
  if (MarkerStandsAt(x, y)) return;
  AddOrderMarker(size, unitObject, y, x, effectType, view);
}

// Marks the targets of the player's spawners in view first, whether selected or not, then the
// orders of the selected own units. Spawner markers come first, so an order to the same point adds
// no second marker.
void PlaceOrderMarkers(WorldView* view) {
  uint32_t spawners = 0;
  for (WorldObject* o = view->VisibleList; o != nullptr && spawners < SPAWNER_MARKER_LIMIT; o = o->Next) {
    if (o->Class != WORLD_CLASS_UNIT) continue;
    const UnitRecord* unit = UnitOfObject(o);
    if (unit == nullptr || IsTemporaryUnit(unit) || !Own(view, unit) || RootKindOf(unit) != MODULE_KIND_UNIT_SPAWNER)
      continue;
    const ModuleInstance* root = ModuleAt(unit->RootModule);
    if ((root->Flags & MODULE_TARGET_SET) == 0) continue;
    // PlaceMarker reports no result, so the growth of the list tells whether a marker was made.
    // Skipped duplicates do not use up the spawner limit.
    const uint32_t before = Markers.count;
    PlaceMarker(MARKER_PLAIN_SIZE, nullptr, int32_t(root->KindState[SPAWNER_TARGET_X_WORD]),
                int32_t(root->KindState[SPAWNER_TARGET_Y_WORD]), EFFECT_SPAWNER_MARKER, view);
    if (Markers.count > before) ++spawners;
  }
  // Counted from the markers already placed: after 10 spawner markers the limit is 138. With at
  // most 32 before it, the total stays within the arrays.
  const uint32_t limit = Markers.count + ORDER_MARKER_LIMIT;
  for (const UnitRef reference : CurrentSelection->Units) {
    const UnitRecord* unit = UnitAt(reference);
    if (unit == nullptr || unit->Object == 0 || !Own(view, unit)) continue;
    const WorldObject* body = UnitBody(unit);
    const auto place = [&](int32_t size, int32_t x, int32_t y, uint32_t type) {
      if (Markers.count < limit) PlaceMarker(size, body, x, y, type, view);
    };
    const uint32_t kind = RootKindOf(unit);
    if ((unit->OrderFlags & UNIT_ORDER_MOVING) != 0 && kind < MODULE_KIND_COUNT && !IsBuildingKind(kind)) {
      place(MARKER_PLAIN_SIZE, unit->Destination.X, unit->Destination.Y, EFFECT_MOVE_MARKER);
      // The count is clamped to the array's length, so a larger stored value cannot read past the
      // queued waypoints.
      for (uint32_t i = 0; i < std::min(unit->QueuedWaypointCount, UNIT_QUEUED_WAYPOINTS); ++i)
        place(MARKER_PLAIN_SIZE, unit->QueuedWaypoints[i].X, unit->QueuedWaypoints[i].Y, EFFECT_MOVE_MARKER);
    }
    // A ground target takes precedence: when both attack flags are set, the unit target gets no
    // marker.
    if ((unit->AttackState & UNIT_ATTACK_GROUND) != 0) {
      place(MARKER_PLAIN_SIZE, unit->GroundTarget[0], unit->GroundTarget[1], EFFECT_ATTACK_MARKER);
    } else if ((unit->AttackState & UNIT_ATTACK_TARGET) != 0) {
      const UnitRecord* target = UnitAt(unit->Target);
      // The target may have gone since the order was given, so its record, object and root module
      // are each tested before use.
      const WorldObject* at = target != nullptr && target->Object != 0 ? UnitBody(target) : nullptr;
      const ModuleInstance* root = target != nullptr ? ModuleAt(target->RootModule) : nullptr;
      if (at != nullptr && root != nullptr && root->Type != nullptr)
        place(int32_t(root->Type->Word(MT_FOOTPRINT_RADIUS)), at->Transform.t[0], at->Transform.t[1],
              EFFECT_ATTACK_MARKER);
    }
  }
}

// Emptying the list also makes the duplicate test start afresh in the next pass.
void FreeOrderMarkers(WorldView* view) {
  for (uint32_t i = 0; i < Markers.count; ++i) FreeEffect(view, Markers.effects[i]);
  Markers.count = 0;
}

}  // namespace

void AddOrderMarker(int32_t size, const WorldObject*, int32_t y, int32_t x, uint32_t effectType, WorldView* view) {
  if (Markers.count >= SPAWNER_MARKER_LIMIT + ORDER_MARKER_LIMIT) return;
  const Result<const EffectType*> type = FindEffectType(effectType);
  if (type.Failed() || view->Field == nullptr) return;
  const TerrainHeight z = GetSurfaceHeightAt(view->Field, x, y);
  EffectInstance* effect = CreateLocalEffect(0, MARKER_PITCH, 0, z.height, y, x, type.value, view);
  if (effect == nullptr || effect->Object == 0 || view->ObjectPool == nullptr) return;
  // Object numbers start at 1, with 0 for none, hence the subtraction.
  WorldObject* object = &view->ObjectPool[effect->Object - 1];
  object->Colour = MARKER_COLOUR;
  if (size != MARKER_PLAIN_SIZE && object->Radius != 0) {
    // Fits the marker to the requested size: size 0x800 with a radius of 0x1000 gives 0x1A00 *
    // 0x800 / 0x1000 = 0xD00. The product is taken in 64 bits, and the radius test above prevents
    // a division by zero.
    object->Scale = int32_t(int64_t(MARKER_SCALE_BASE) * size / int64_t(object->Radius));
    object->Transform.t[2] += MARKER_SCALED_RAISE;
    object->Flags |= OBJECT_SCALED;
  }
  // Effect, point and count must be stored together, since FreeOrderMarkers frees just what is
  // listed here.
  Markers.effects[Markers.count] = effect;
  Markers.points[Markers.count] = {x, y};
  ++Markers.count;
}

// Returns the cursor shape, and its order of tests mirrors OnMapViewButtonUp so that the shape
// announces what a release would do. A change to one usually needs the same change in the other.
int32_t OnMapViewHover(WorldView* view, WorldObject* object, int32_t, int32_t groundX, int32_t groundY,
                       int32_t groundDepth) {
  MapViewInteraction& s = MapViewInput;
  // Cleared before any return, so a rally preview or overlay from an earlier hover cannot outlive
  // the situation that called for it.
  s.RallyPreviewDepth = VIEW_NO_DEPTH;
  view->HoverOverlayUnit = nullptr;
  if (Disabled(view) || InputOff()) return CURSOR_NORMAL;
  if (AtEvent(view)) return CURSOR_AT_EVENT;

  if (ItemHeld()) {
    s.HeldGroundX = groundX;
    s.HeldGroundY = groundY;
    // Stored even when there is no ground, because DrawHeldItem reads this depth to decide whether
    // to draw at all.
    s.HeldGroundDepth = groundDepth;
    if (!HasGround(groundDepth)) return CURSOR_CANNOT_GO;
    CommandCalls.RefreshInfoPanel();
    const bool fits = FindPlacementNear(0, s.PlacementAngle, groundY, groundX, s.PlacementPreviewType,
                                        view->ViewPlayer, view)
                          .has_value();
    return fits ? CURSOR_PLACE_FITS : CURSOR_PLACE_REFUSED;
  }

  const Modifiers keys = Keys();
  if (InRallyMode(view)) {
    // Worked out anew at each hover. While set, it holds back the rally preview, the turning of
    // the heading and the rally order at release.
    s.RallyModeFlags &= ~RALLY_OVER_UNIT;
    const UnitRecord* unit = HoveredUnit(object, groundDepth, true);
    if (unit != nullptr && NotHostile(view, unit)) {
      s.RallyModeFlags |= RALLY_OVER_UNIT;
      return CURSOR_OWN_UNIT;
    }
    // Can be 0 when the held keys name no category the selection has; the tables then give cursor
    // 0x1A and army 0, hence no preview.
    const uint32_t m = RallyMask(keys) & GetSelectionRallyMask();
    s.RallyPreviewX = groundX;
    s.RallyPreviewY = groundY;
    s.RallyPreviewDepth = groundDepth;
    s.RallyPreviewArmyId = RallyPreviewArmyIds[m];
    return RallyCursorTable[m];
  }
  if ((view->State & VIEW_DRAG_FRAME) != 0) return CURSOR_NORMAL;

  UnitRecord* unit = HoveredUnit(object, groundDepth, false);
  view->HoverOverlayUnit = unit;
  // Without an own selection there is nobody to give orders to, so the cursor can only offer to
  // select.
  if (IsCurrentSelectionEmpty() || !IsSelectionOwnedBy(view->ViewPlayer))
    return unit == nullptr ? CURSOR_NORMAL : UnitShape(view, unit);
  if (keys.ctrlAlone()) return SelectionAllRepairers() ? RepairerShape(view, unit) : AttackShape(view, unit);
  if (unit != nullptr) {
    if (keys.shiftOrAlt()) return UnitShape(view, unit);
    if (SelectionAllRepairers()) return RepairerShape(view, unit);
    return NotHostile(view, unit) ? UnitShape(view, unit) : AttackShape(view, unit);
  }
  if (!IsSelectionMovable()) return CURSOR_NORMAL;
  // The target test comes last, after the cheaper checks, and needs a real ground point.
  if (!HasGround(groundDepth) || !TestSelectionTarget(groundY, groundX, view)) return CURSOR_CANNOT_GO;
  return CURSOR_MOVE_HERE;
}

void OnMapViewButtonDown(WorldView* view, WorldObject* object, int32_t, int32_t, int32_t, int32_t groundDepth) {
  if (InputOff()) return;
  MapViewInteraction& s = MapViewInput;
  // Kept for the release, and updated before the disabled test so that no older press leaves its
  // value behind.
  if ((view->Flags & WINDOW_ALTERNATE_PRESS) != 0) view->State |= VIEW_ALTERNATE_PRESS;
  else view->State &= ~VIEW_ALTERNATE_PRESS;
  if (Disabled(view)) return;
  if (AtEvent(view)) {
    // A press while the camera is at an event is spent on going back to the former view and gives
    // no order.
    view->State &= ~uint32_t(VIEW_CAMERA_LOCKED);
    RestoreViewCamera(view);
    return;
  }
  if (ItemHeld()) {
    s.PlacementAnchorX = view->DragPressX;
    s.PlacementAnchorY = view->DragPressY;
    return;
  }
  if (!InRallyMode(view)) {
    // Marks a press made outside rally mode. If a factory becomes selected before the button is
    // released, that release must not set a rally point; the flag blocks it until done() clears
    // it.
    s.RallyModeFlags |= RALLY_PRESS_OUTSIDE;
    return;
  }
  const UnitRecord* unit = HoveredUnit(object, groundDepth, true);
  if (unit != nullptr && NotHostile(view, unit)) {
    IssueCommand(Ref(unit), 0, 0, CMD_SELECT_UNIT);
    return;
  }
  // The anchor is the pixel to which the cursor returns while the drag turns the heading.
  s.RallyAnchorX = view->DragPressX;
  s.RallyAnchorY = view->DragPressY;
  // A rally order needs this flag at release, so a release without a matching press on the map
  // sets none.
  GameFlags |= GAME_RALLY_PRESS;
}

void OnMapViewDrag(WorldView* view, WorldObject*, int32_t, int32_t, int32_t, int32_t groundDepth) {
  if (InputOff() || Disabled(view) || AtEvent(view)) return;
  MapViewInteraction& s = MapViewInput;
  if (ItemHeld()) {
    if (!HasGround(groundDepth)) return;
    // With the camera button also held, the anchor follows the cursor and the angle stays. Turning
    // then resumes from the new place without a jump.
    if (CameraButtonHeld()) {
      s.PlacementAnchorX = view->DragCurrentX;
      s.PlacementAnchorY = view->DragCurrentY;
    } else {
      TurnAroundAnchor(view, s.PlacementAnchorX, s.PlacementAnchorY, s.PlacementAngle);
    }
    return;
  }
  // Flags other than 0 mean that the press began outside rally mode or the cursor is over a
  // friendly unit; the drag then goes on to the selection frame.
  if (InRallyMode(view) && HasGround(groundDepth) && s.RallyModeFlags == 0) {
    if (CameraButtonHeld()) {
      s.RallyAnchorX = view->DragCurrentX;
      s.RallyAnchorY = view->DragCurrentY;
    } else {
      TurnAroundAnchor(view, s.RallyAnchorX, s.RallyAnchorY, s.RallyHeading);
    }
    return;
  }
  RubberBandStep(view);
}

void OnMapViewButtonUp(WorldView* view, WorldObject* object, int32_t, int32_t groundX, int32_t groundY,
                       int32_t groundDepth) {
  if (InputOff() || Disabled(view) || AtEvent(view)) return;
  MapViewInteraction& s = MapViewInput;
  // Called on each way out after the first guard, so the mark of an outside press lasts for one
  // press alone.
  const auto done = [&s] { s.RallyModeFlags &= ~RALLY_PRESS_OUTSIDE; };
  const Modifiers keys = Keys();
  if (ItemHeld()) {
    if (HasGround(groundDepth))
      IssueCommand(uint32_t(groundX), uint32_t(groundY), uint32_t(s.PlacementAngle), CMD_PLACE_HELD_ITEM);
    return done();
  }
  if (InRallyMode(view) && HasGround(groundDepth) && (GameFlags & GAME_RALLY_PRESS) != 0 && s.RallyModeFlags == 0) {
    // The press is used up even if the mask turns out to be 0 and no order follows.
    GameFlags &= ~GAME_RALLY_PRESS;
    const uint32_t m = RallyMask(keys) & GetSelectionRallyMask();
    if (m != 0) {
      IssueCommand(uint32_t(groundX), uint32_t(groundY), uint32_t(s.RallyHeading), RallyCommandTable[m]);
      // Sent after the rally command, which names no units itself and so depends on the selection
      // still being there.
      IssueCommand(0, 0, 0, CMD_CLEAR_SELECTION);
    }
    return done();
  }
  // The drag steps have already posted the selection changes, so ending the frame must not also
  // count as a click on what lies below.
  if ((view->State & VIEW_DRAG_FRAME) != 0) {
    view->State &= ~uint32_t(VIEW_DRAG_FRAME);
    return done();
  }
  UnitRecord* unit = HoveredUnit(object, groundDepth, false);
  if (IsCurrentSelectionEmpty() || !IsSelectionOwnedBy(view->ViewPlayer)) {
    if (unit != nullptr) IssueCommand(Ref(unit), 0, 0, CMD_SELECT_UNIT);
    return done();
  }
  if (unit != nullptr) {
    // Shift or Alt toggles an own unit in the selection. A unit of another owner cannot join it
    // and is selected alone instead.
    if (keys.shiftOrAlt()) {
      if (!Own(view, unit)) IssueCommand(Ref(unit), 0, 0, CMD_SELECT_UNIT);
      else
        IssueCommand(Ref(unit), 0, 0,
                     IsUnitSelected(unit) ? CMD_REMOVE_UNITS_FROM_SELECTION : CMD_ADD_UNITS_TO_SELECTION);
    } else {
      ReleaseOverUnit(view, unit, keys.ctrl);
    }
    return done();
  }
  // Reached with no unit under the cursor: Ctrl alone attacks the ground point, with its height
  // sent as the third value.
  if (keys.ctrlAlone()) {
    if (HasGround(groundDepth)) {
      const HeightResult z = GetFloatHeightForView(view, groundX, groundY);
      IssueCommand(uint32_t(groundX), uint32_t(groundY), uint32_t(z.height), CMD_ATTACK_GROUND);
    }
    return done();
  }
  // Ctrl together with Shift or Alt gives no order over bare ground. Shift or Alt without Ctrl
  // adds a waypoint; no modifier sends a plain move.
  if (!keys.ctrl && IsSelectionMovable() && HasGround(groundDepth))
    IssueCommand(uint32_t(groundX), uint32_t(groundY), 0,
                 keys.shiftOrAlt() ? CMD_ADD_WAYPOINT : CMD_MOVE_SELECTION);
  done();
}

// Undoes one thing per click, in this order: the stay at an event, the held item, the selection.
void OnMapViewMiddleClick(WorldView* view) {
  if (InputOff()) return;
  if (AtEvent(view)) {
    view->State &= ~uint32_t(VIEW_CAMERA_LOCKED);
    RestoreViewCamera(view);
    return;
  }
  if (ItemHeld()) {
    IssueCommand(view->ViewPlayer, 0, 0, CMD_RETURN_HELD_ITEM);
    return;
  }
  IssueCommand(0, 0, 0, CMD_CLEAR_SELECTION);
}

// A camera moved away from the event ends the offer to return to it.
void OnMapViewCameraMoved(WorldView*) {
  if (VideoWindow.CursorShape == VIDEO_CURSOR_AT_EVENT) VideoWindow.CursorShape = 0;
}

void DrawPlacementPreview(int32_t phase, WorldView* view) {
  MapViewInteraction& s = MapViewInput;
  // Cleaning up comes before the tests below, so what phase 0 made is removed even if the view was
  // disabled or input blocked in between.
  if (phase != 0) {
    DestroyPreview(view, s.PreviewUnit);
    DestroyPreview(view, s.RallyPreviewUnit);
    FreeOrderMarkers(view);
    return;
  }
  if (Disabled(view) || AtEvent(view) || (GameFlags & GAME_INPUT_BLOCKED) != 0) return;
  // A held item excludes the rally preview, so at most one preview unit is made in a pass.
  if (ItemHeld()) DrawHeldItem(view);
  else if (InRallyMode(view) && s.RallyModeFlags == 0 && s.RallyPreviewArmyId != 0 && HasGround(s.RallyPreviewDepth))
    s.RallyPreviewUnit =
        MakePreview(view, s.RallyPreviewArmyId, s.RallyHeading, s.RallyPreviewX, s.RallyPreviewY, PREVIEW_COLOUR);
  PlaceOrderMarkers(view);
}

// Army 0 turns the held item's preview off, as DrawHeldItem returns at once for it.
void ShowPlacementPreview(uint32_t armyId) { MapViewInput.PlacementPreviewType = armyId; }

void InstallMapViewCallbacks(WorldView* view) {
  // Drops the preview pointers without destroying the units, so this belongs at level setup,
  // before a pass has made any.
  MapViewInput = {};
  // Both depths start as no ground, so nothing is drawn until a hover has supplied a real point.
  MapViewInput.HeldGroundDepth = MapViewInput.RallyPreviewDepth = VIEW_NO_DEPTH;
  ResetSelections();
  view->OnHover = OnMapViewHover;
  // The same routine serves with a button held, so the stored ground point and the rally preview
  // keep up during a drag.
  view->OnHoverPressed = OnMapViewHover;
  view->OnButtonDown = OnMapViewButtonDown;
  view->OnDrag = OnMapViewDrag;
  view->OnButtonUp = OnMapViewButtonUp;
  view->OnClick = OnMapViewMiddleClick;
  view->CameraChanged = OnMapViewCameraMoved;
  view->PassCallback = DrawPlacementPreview;
  CommandCalls.ShowPlacementPreview = ShowPlacementPreview;
}

// Registers the setup as a hook instead of running it, because it needs the view that the hook is
// given.
void InstallMapViewRoutines() {
  InstallSelectionRoutines();
  LevelViewHooks.PrepareMapView = InstallMapViewCallbacks;
  InstallSelectionOverlayRoutines();
  InstallGameWidgetRoutines();
}
