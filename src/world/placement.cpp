/*
 * Decides whether a unit or building may occupy a spot, and changes the site once a building
 * stands there. Nearly every test is a walk over the view's listed units with a small visitor that
 * stops at the first hit. Spawner and extractor tests first run the plain building test and then
 * add their own condition, so a rule changed there reaches them too. Placement tests work from a
 * type and a point, while stand tests read an existing module's object. The routines are reached
 * through the kind table, which has to be filled by the install call at the end before the tests
 * are used through it.
 */
#include "world/placement.h"

#include "graphics/models.h"
#include "platform/fixed_math.h"
#include "resources/field_map.h"
#include "shared/world_object.h"
#include "world/damage.h"
#include "world/drives.h"
#include "world/effects.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/path_grid.h"
#include "world/sight_sweeps.h"
#include "world/terrain_queries.h"
#include "world/type_files.h"
#include "world/unit_services.h"
#include "world/units.h"

// Raised by Counted and also by IsSpawnerExitNear, so a plain building refused because of another
// spawner's exit shows up here as well.
uint32_t PlacementRefusalCount = 0;

PlacementLinkTable PlacementLinks = {
    .EditorMode = [] { return false; },
};

namespace {

constexpr int32_t UPRIGHT = 0x4000;
// A builder with either bit set gives no reach in FindBuildReach and cannot be the one
// UseUpBuilder consumes.
constexpr uint32_t DESTROYED_OR_RECYCLING = MODULE_OUT_OF_ACTION | MODULE_RECYCLING;
constexpr uint32_t TYPE_FLAG_NO_FLATTENING = 0x20;

// A null link counts as "not the editor", so the table may be cleared without breaking the tests.
bool Editor() { return PlacementLinks.EditorMode != nullptr && PlacementLinks.EditorMode(); }

// The quiet refusal. Counted gives the same failure but also raises the counter, and is used only
// for the conditions that spawners and extractors add.
Status Refused() { return Failure(0); }
Status Counted() {
  ++PlacementRefusalCount;
  return Failure(0);
}

// Squared horizontal distances in 128 bits: world points span the whole 32-bit range.
using Wide = unsigned __int128;
// Two 32-bit coordinates can differ by almost 2^32, so one square nearly fills 64 bits and the sum
// of two can pass them. The absolute value is taken first because Wide is unsigned.
Wide Distance2(int64_t dx, int64_t dy) {
  const Wide ax = Wide(dx < 0 ? -dx : dx), ay = Wide(dy < 0 ? -dy : dy);
  return ax * ax + ay * ay;
}
// A negative reach becomes 0 instead of squaring to a large positive number. Nearer and Within
// reject negative reaches before they get here.
Wide Square(int64_t reach) {
  const Wide r = Wide(reach < 0 ? 0 : reach);
  return r * r;
}
// Strictly nearer than `reach`.
bool Nearer(int64_t dx, int64_t dy, int64_t reach) { return reach > 0 && Distance2(dx, dy) < Square(reach); }
// At most `reach` away.
bool Within(int64_t dx, int64_t dy, int64_t reach) { return reach >= 0 && Distance2(dx, dy) <= Square(reach); }

// The direction of a vector, halved until it fits the angle routine.
int32_t DirectionOf(int64_t dx, int64_t dy) {
  // A zero vector has no direction. CrushScenery gets here when scenery lies exactly at the
  // building's centre, and then uses angle 0.
  if (dx == 0 && dy == 0) return 0;
  // Both parts are halved together so that their ratio, and with it the angle, stays nearly the
  // same. For dx = 3,000,000,000 and dy = 1,000 one pass gives 1,500,000,000 and 500, which fit.
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx >>= 1;
    dy >>= 1;
  }
  // The routine takes y before x. Much of this code passes points in that order, so check the
  // order at each call.
  return XYToPolar(int32_t(dy), int32_t(dx)).angle;
}

int32_t X(const WorldObject* o) { return o->Transform.t[0]; }
int32_t Y(const WorldObject* o) { return o->Transform.t[1]; }

// A listed unit with its root module.
struct Listed {
  // The pointers are borrowed from the view's list and hold only for the visit; UseUpBuilder keeps
  // a copy just until it returns.
  WorldObject* object;
  UnitRecord* unit;
  ModuleInstance* root;
  uint32_t kind;
};

// Calls the visitor for listed units until it returns true, and tells whether that happened.
// Visitors that only collect or change things return false throughout, which turns this into a
// plain loop. A null view gives false, so nothing blocks but nothing gives build reach either.
template <class Visit>
bool AnyListed(WorldView* view, Visit&& visit) {
  if (view == nullptr) return false;
  for (WorldObject* object = view->VisibleList; object != nullptr;) {
    WorldObject* next = object->Next;  // the visit may unlink the object
    if (object->Class == WORLD_CLASS_UNIT) {
      UnitRecord* unit = UnitOfObject(object);
      ModuleInstance* root = unit != nullptr ? ModuleAt(unit->RootModule) : nullptr;
      // Units without a typed root module are passed over, so visitors may use root and its type
      // without checks. The kind is range checked because IsSiteBlocked uses it as a table index.
      if (root != nullptr && root->Type != nullptr && root->Type->Kind() < MODULE_KIND_COUNT &&
          visit(Listed{object, unit, root, root->Type->Kind()}))
        return true;
    }
    object = next;
  }
  return false;
}

// Gives the model before any object exists, which the placement tests need. Null when the type's
// root node is not found.
const ModelResource* ModelOfType(const ModuleType* type) {
  const ModelTreeNode* node = ModelNodeAt(type->RootNode);
  return node != nullptr ? node->Model.model : nullptr;
}
int32_t BaseHeight(const ModelResource* model) { return model != nullptr ? model->BaseHeight : 0; }

FieldMap* FieldOf(WorldView* view) { return view != nullptr ? view->Field : nullptr; }

AreaTest AreaTestOf(const ModuleType* type) {
  const uint32_t movement = type->Word(MT_MOVEMENT_CLASS);
  // A movement class of 5 or more falls back to the first routine instead of reading past the five
  // entries this code accepts.
  return MoveClassAreaRoutines.Test[movement < 5 ? movement : 0];
}
bool AreaFits(AreaTest test, int32_t radius, int32_t height, int32_t y, int32_t x, WorldView* view) {
  FieldMap* field = FieldOf(view);
  // Without a field nothing fits, so a missing view or map refuses the placement.
  return field != nullptr && test(radius, height, y, x, field);
}

// The exit point of a spawner that stands.
bool SpawnerExit(const ModuleInstance* spawner, Vector3& exit) {
  const WorldObject* o = spawner->Object;
  // False when there is no object or its model has no exit point; exit is then left untouched, so
  // callers must look at the result first.
  if (o == nullptr) return false;
  const ModelPoint* point = FindModelPointEntry(SPAWNER_EXIT_INDEX, POINT_KIND_EXIT, o->Model);
  if (point == nullptr) return false;
  exit = TransformModelPoint(point, o);
  return true;
}

// Obstacles and wrecks never block; temporary units are not in the shared game.
bool MayBlock(const Listed& l) {
  // Obstacles and wrecks are let through because StructurePlacedHook crushes them once the
  // building stands.
  return l.kind != MODULE_KIND_OBSTACLE && l.kind != MODULE_KIND_WRECK && !IsTemporaryUnit(l.unit);
}

// The rule of the blocked site and stand: a circle overlap after the band
// masks, or a spawner's exit in reach.
bool Blocks(const Listed& l, uint32_t xMask, uint32_t yMask, int32_t radius, int32_t y, int32_t x) {
  // This has to come before the band masks: those belong to the unit's own object, and could rule
  // out a spawner whose exit is still in reach.
  if (l.kind == MODULE_KIND_UNIT_SPAWNER && IsSpawnerExitNear(radius, y, x, l.root)) return true;
  // A cheap rejection ahead of the exact circle test. The caller's masks must cover the same
  // circle as radius, y and x, or real overlaps would be dropped here.
  if (!BandMasksOverlap(xMask, yMask, l.object->BandMaskX, l.object->BandMaskY)) return false;
  return TestModuleCircleOverlap(radius, y, x, l.root);
}

// Shared by both stand tests. A null module means that there is no contact to excuse, so only the
// ignored object is left out.
bool StandBlocked(const WorldObject* ignored, const ModuleInstance* module, uint32_t xMask, uint32_t yMask,
                  int32_t radius, int32_t y, int32_t x, WorldView* view) {
  return AnyListed(view, [&](const Listed& l) {
    if (l.object == ignored || !MayBlock(l)) return false;
    // Contact is checked from both sides, since either module may be the one that holds the link
    // to the other.
    if (module != nullptr && (l.root == module || module->Contact == l.root || l.root->Contact == module))
      return false;
    return Blocks(l, xMask, yMask, radius, y, x);
  });
}

// Build reach: an own unit with a build radius R within R + extra + the type's
// need. With `nearest` the value is how far the point lies beyond the nearest
// such unit's R, less the need.
Result<int32_t> FindBuildReach(uint32_t flags, int32_t extraReach, int32_t y, int32_t x, const ModuleType* type,
                               uint32_t player, WorldView* view) {
  // Sums of radius, need and extra reach are kept in 64 bits, as three 32-bit words can overflow
  // 32.
  const int64_t need = type->Signed(MT_NEEDED_REACH);
  const bool nearest = (flags & PLACEMENT_REACH_DISTANCE) != 0;
  bool found = false;
  Wide best = 0;
  int64_t bestRadius = 0;
  // Without the distance flag the first unit in reach ends the walk and the answer is 0. With it
  // the visitor returns false throughout, so that the whole list is compared.
  const bool firstWins = AnyListed(view, [&](const Listed& l) {
    if (l.unit->Player != player) return false;
    const int64_t radius = l.root->Type->Signed(MT_BUILD_RADIUS);
    if (radius <= 0) return false;
    if (l.kind == MODULE_KIND_BUILDER &&
        ((flags & PLACEMENT_NO_BUILDER_REACH) != 0 || (l.root->Flags & DESTROYED_OR_RECYCLING) != 0))
      return false;
    const int64_t dx = int64_t(X(l.object)) - x, dy = int64_t(Y(l.object)) - y;
    if (!Within(dx, dy, radius + extraReach + need)) return false;
    if (!nearest) return true;
    const Wide d2 = Distance2(dx, dy);
    // Nearest means the smallest distance between centres, not the smallest gap to the edge of a
    // reach. On a tie the unit listed first is kept.
    if (!found || d2 < best) {
      found = true;
      best = d2;
      bestRadius = radius;
    }
    return false;
  });
  if (firstWins) return int32_t(0);
  if (!found) return Refused();
  // Inside a reach, the distance fits 32 bits (reach sums of 32-bit words).
  const int64_t distance = SquareRoot64(uint64_t(best));
  // With distance 1000, radius 600 and need 100 the result is 300, the part that only extraReach
  // made possible. The clamp before the need is subtracted treats a point inside the radius as
  // lying on its edge.
  int64_t beyond = distance - bestRadius;
  if (beyond < 0) beyond = 0;
  beyond -= need;
  if (beyond < 0) beyond = 0;
  return int32_t(beyond > INT32_MAX ? INT32_MAX : beyond);
}

// The stand test's reach: builders always count.
bool StandInReach(int32_t y, int32_t x, const ModuleType* type, uint32_t player, WorldView* view) {
  // No extra reach is added here, unlike in FindBuildReach, so a site accepted with extra reach
  // can still fail once the building stands.
  const int64_t need = type->Signed(MT_NEEDED_REACH);
  return AnyListed(view, [&](const Listed& l) {
    if (l.unit->Player != player) return false;
    const int64_t radius = l.root->Type->Signed(MT_BUILD_RADIUS);
    return radius > 0 && Within(int64_t(X(l.object)) - x, int64_t(Y(l.object)) - y, radius + need);
  });
}

// The resource an extractor takes: 0 is resource A, any other B.
uint32_t ResourceFlag(const ModuleType* type) {
  return type->Word(MT_KIND_PARAMETER_1) == 0 ? CELL_RESOURCE_A : CELL_RESOURCE_B;
}
bool OnResource(WorldView* view, int32_t y, int32_t x, const ModuleType* type, bool innerOnly) {
  const FieldMap* field = FieldOf(view);
  uint32_t column = 0, row = 0;
  // Only the vertex nearest to the centre is looked at; resource elsewhere under the footprint
  // does not count.
  if (field == nullptr || !FindNearestVertexIndex(field, x, y, column, row)) return false;
  // Leaves out the outermost vertices of the field. On a field 64 wide, columns 0 and 63 are
  // refused and 1 to 62 pass.
  if (innerOnly && (column == 0 || row == 0 || column + 1 >= field->Width || row + 1 >= field->Height)) return false;
  return (FieldCellAt(field, column, row).Flags & ResourceFlag(type)) != 0;
}

uint32_t UnitPlayer(const ModuleInstance* module) { return module->Unit != nullptr ? module->Unit->Player : 0; }
// The precondition of the stand tests and the placed hook: after it, type and object can be read
// without further checks. The unit may still be null.
bool Stands(const ModuleInstance* module) {
  return module != nullptr && module->Type != nullptr && module->Object != nullptr;
}

// Scenery crushed under a new building: obstacles and wrecks on its exit (a
// spawner) or touching its object or a direct child's object.
bool Touches(const ModuleInstance* building, const Listed& l, bool hasExit, const Vector3& exit) {
  const int64_t copy = l.root->Type->Signed(MT_FOOTPRINT_COPY);
  const int32_t ox = X(l.object), oy = Y(l.object);
  if (hasExit && Nearer(int64_t(ox) - exit.x, int64_t(oy) - exit.y, copy + SPAWNER_EXIT_RADIUS)) return true;
  // The building's own footprint value also serves for its children below; a child's type is not
  // consulted.
  const int64_t reach = copy + building->Type->Signed(MT_FOOTPRINT_COPY);
  const WorldObject* b = building->Object;
  if (Nearer(int64_t(ox) - X(b), int64_t(oy) - Y(b), reach)) return true;
  // The count is limited by the slot array as well, so a count above the slots cannot lead outside
  // it.
  for (uint32_t n = 0; n < building->ChildCount && n < MODULE_CHILD_SLOTS; ++n) {
    const ModuleInstance* child = building->Slots[n].Module;
    if (child != nullptr && child->Object != nullptr &&
        Nearer(int64_t(ox) - X(child->Object), int64_t(oy) - Y(child->Object), reach))
      return true;
  }
  return false;
}

void CrushScenery(WorldView* view, ModuleInstance* building) {
  Vector3 exit{0, 0, 0};
  // The exit is worked out once, since the building does not move during the walk. Other kinds
  // leave hasExit false and the zero vector unused.
  const bool hasExit = building->Type->Kind() == MODULE_KIND_UNIT_SPAWNER && SpawnerExit(building, exit);
  const WorldObject* b = building->Object;
  (void)AnyListed(view, [&](const Listed& l) {
    // The exact opposite of MayBlock's choice of kinds: what did not block the site is what gets
    // crushed. Temporary units are left alone in both.
    if (l.object == b || (l.kind != MODULE_KIND_OBSTACLE && l.kind != MODULE_KIND_WRECK) || IsTemporaryUnit(l.unit))
      return false;
    if (!Touches(building, l, hasExit, exit)) return false;
    // The damage direction points from the building's centre to the scenery.
    const int64_t dx = int64_t(X(l.object)) - X(b), dy = int64_t(Y(l.object)) - Y(b);
    const int32_t angle = DirectionOf(dx, dy);
    DamageModuleByAttacker(angle, CRUSH_DAMAGE, l.root);
    return false;
  });
}

// The ground the building stands on: its height less its ground offset and
// its model's base.
int32_t ReferenceHeight(const ModuleInstance* module) {
  // An object at height 5000 with ground offset 300 and model base 200 stands on ground at 4500.
  // The stand test checks the area at this height and the placed hook levels it to the same one,
  // so the two must stay in step.
  const WorldObject* o = module->Object;
  return int32_t(int64_t(o->Transform.t[2]) - module->Type->Signed(MT_GROUND_HEIGHT) - BaseHeight(o->Model));
}

// A builder is used up by the first building only it made possible: it is
// flagged destroyed and its scaffold effect turns it into its army.
void UseUpBuilder(WorldView* view, ModuleInstance* building) {
  const uint32_t player = UnitPlayer(building);
  const int64_t need = building->Type->Signed(MT_NEEDED_REACH);
  const WorldObject* b = building->Object;
  // Counts own units other than builders that also reach the site. A single one is enough for the
  // builder to survive.
  uint32_t others = 0;
  Listed builder{};
  bool haveBuilder = false;
  (void)AnyListed(view, [&](const Listed& l) {
    // The new building must be left out: with a build radius of its own it would count as another
    // source of reach and the builder would never be used up.
    if (l.object == b || l.unit->Player != player || IsTemporaryUnit(l.unit)) return false;
    const int64_t radius = l.root->Type->Signed(MT_BUILD_RADIUS);
    if (radius <= 0 || !Within(int64_t(X(l.object)) - X(b), int64_t(Y(l.object)) - Y(b), radius + need)) return false;
    if (l.kind != MODULE_KIND_BUILDER) {
      ++others;
    } else if ((l.root->Flags & DESTROYED_OR_RECYCLING) == 0) {
      // With several usable builders in reach the last one listed is taken, and only that one is
      // spent.
      builder = l;
      haveBuilder = true;
    }
    return false;
  });
  if (others != 0 || !haveBuilder) return;
  // From here on the flag keeps this builder out of FindBuildReach and out of later calls of this
  // routine.
  builder.root->Flags |= MODULE_OUT_OF_ACTION;
  const WorldObject* o = builder.object;
  const EffectType* scaffold = nullptr;
  // The meaning of the parameter words depends on the kind: for a builder the second names its
  // effect, while for an extractor the first picks the resource.
  if (const Result<const EffectType*> found = FindEffectType(builder.root->Type->Word(MT_KIND_PARAMETER_2));
      found.Ok())
    scaffold = found.value;
  CreateEffect(EFFECT_REFERENCE_UNIT, builder.unit, o->Yaw, o->UpElevation, o->UpAzimuth, o->Transform.t[2], Y(o),
               X(o), scaffold, view);
}

}  // namespace

// ---- The shared tests --------------------------------------------------------

bool OverlapsAtPoint(int32_t x, int32_t y, const ModuleType* type, WorldView* view) {
  // Stricter than MayBlock, as obstacles and wrecks count here too: a vehicle crushes nothing when
  // it is set down. Spawner exits are not looked at.
  const int32_t radius = type->Signed(MT_FOOTPRINT_RADIUS);
  const uint32_t xMask = MakeBandMask(radius, x), yMask = MakeBandMask(radius, y);
  return AnyListed(view, [&](const Listed& l) {
    return !IsTemporaryUnit(l.unit) && BandMasksOverlap(xMask, yMask, l.object->BandMaskX, l.object->BandMaskY) &&
           TestModuleCircleOverlap(radius, y, x, l.root);
  });
}

bool IsSiteBlocked(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldView* view) {
  const uint32_t xMask = MakeBandMask(radius, x), yMask = MakeBandMask(radius, y);
  return AnyListed(view, [&](const Listed& l) {
    if (!MayBlock(l)) return false;
    // With the flag set, movable units are passed over, so a site can be judged as if they had
    // driven away.
    if ((flags & PLACEMENT_BUILDINGS_BLOCK) != 0 && KindCategoryMasks[l.kind] != CATEGORY_BUILDING) return false;
    return Blocks(l, xMask, yMask, radius, y, x);
  });
}

bool IsStandBlocked(const WorldObject* ignored, int32_t y, int32_t x, const ModuleInstance* module,
                    WorldView* view) {
  // A module that does not stand is reported as not blocked, so callers test Stands first, as
  // TestStandHereBuilding does.
  if (!Stands(module)) return false;
  // The masks come from the object and not from y and x, so the point passed should be the
  // object's own position.
  return StandBlocked(ignored, module, module->Object->BandMaskX, module->Object->BandMaskY,
                      module->Type->Signed(MT_FOOTPRINT_RADIUS), y, x, view);
}

bool IsStandBlockedByRadius(const WorldObject* ignored, int32_t y, int32_t x, int32_t radius, WorldView* view) {
  const int32_t r = radius + 1;
  // The same enlarged radius goes into the masks and into the circle test, which keeps the quick
  // rejection from being tighter than the exact one.
  return StandBlocked(ignored, nullptr, MakeBandMask(r, x), MakeBandMask(r, y), r, y, x, view);
}

bool IsSpawnerExitNear(int32_t radius, int32_t y, int32_t x, const ModuleInstance* spawner) {
  Vector3 exit{0, 0, 0};
  if (spawner == nullptr || !SpawnerExit(spawner, exit)) return false;
  // The limit itself is free: for a radius of 0x400 the sum is 0x1000, so an exit 0xFFF away is
  // near and one 0x1000 away is not.
  if (!Nearer(int64_t(exit.x) - x, int64_t(exit.y) - y, int64_t(radius) + SPAWNER_EXIT_RADIUS)) return false;
  ++PlacementRefusalCount;
  return true;
}

// ---- TestPlacement -------------------------------------------------------------

Result<int32_t> TestPlacementVehicle(uint32_t, int32_t, int32_t, int32_t, int32_t y, int32_t x,
                                     const ModuleType* type, uint32_t player, WorldView* view) {
  // Vehicles need a passable grid cell, no overlap and a known point. Build reach is not tested,
  // and the value on success is 0.
  if (!QueryGridCell(y, x, type->Word(MT_SIZE_CLASS), type->Word(MT_TERRAIN_CLASS))) return Refused();
  if (OverlapsAtPoint(x, y, type, view)) return Refused();
  if (!Editor() && !IsPointKnownToPlayer(FieldOf(view), player, x, y)) return Refused();
  return int32_t(0);
}

Result<int32_t> TestPlacementBuilding(uint32_t flags, int32_t extraReach, int32_t, int32_t z, int32_t y, int32_t x,
                                      const ModuleType* type, uint32_t player, WorldView* view) {
  // Site and ground are tested in the editor as well; only the fog and reach tests after them are
  // lifted there. The value on success is the one FindBuildReach gives.
  const int32_t radius = type->Signed(MT_FOOTPRINT_RADIUS);
  if (IsSiteBlocked(flags, radius, y, x, view)) return Refused();
  if (!AreaFits(AreaTestOf(type), radius, z, y, x, view)) return Refused();
  if (Editor()) return int32_t(0);
  if (!IsPointKnownToPlayer(FieldOf(view), player, x, y)) return Refused();
  return FindBuildReach(flags, extraReach, y, x, type, player, view);
}

Result<int32_t> TestPlacementSpawner(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                     int32_t x, const ModuleType* type, uint32_t player, WorldView* view) {
  const Result<int32_t> building = TestPlacementBuilding(flags, extraReach, angle, z, y, x, type, player, view);
  // The building's result is kept to the end, because its value can be the reach distance that the
  // caller asked for.
  if (building.Failed()) return building;
  // No object stands yet, so the point is read from the type's model. A model without an exit
  // needs no further test.
  const ModelPoint* point = FindModelPointEntry(SPAWNER_EXIT_INDEX, POINT_KIND_EXIT, ModelOfType(type));
  if (point == nullptr) return building;
  // The exit as it will stand: the model offset turned by the placement angle.
  const Vector3 offset = RotateByAngles(point->Position.x, point->Position.y, point->Position.z, angle, UPRIGHT, 0);
  // Added as unsigned words so that a sum past the 32-bit range wraps instead of being undefined.
  const int32_t ex = int32_t(uint32_t(x) + uint32_t(offset.x)), ey = int32_t(uint32_t(y) + uint32_t(offset.y));
  // The area in front of the exit must be free and fit the ground just like the site itself, or
  // units could not leave.
  if (IsSiteBlocked(flags, SPAWNER_EXIT_RADIUS, ey, ex, view)) return Counted();
  if (!AreaFits(AreaTestOf(type), SPAWNER_EXIT_RADIUS, z, ey, ex, view)) return Counted();
  return building;
}

Result<int32_t> TestPlacementExtractor(uint32_t flags, int32_t extraReach, int32_t angle, int32_t z, int32_t y,
                                       int32_t x, const ModuleType* type, uint32_t player, WorldView* view) {
  const Result<int32_t> building = TestPlacementBuilding(flags, extraReach, angle, z, y, x, type, player, view);
  if (building.Failed()) return building;
  // Vertices at the edge of the field are accepted here, while TestStandHereExtractor refuses
  // them.
  if (!OnResource(view, y, x, type, false)) return Counted();
  return building;
}

// ---- TestStandHere -------------------------------------------------------------

Status TestStandHereVehicle(WorldView* view, ModuleInstance* module) {
  if (!Stands(module)) return Refused();
  const WorldObject* o = module->Object;
  const ModuleType* type = module->Type;
  if (!QueryGridCell(Y(o), X(o), type->Word(MT_SIZE_CLASS), type->Word(MT_TERRAIN_CLASS))) return Refused();
  // OverlapsAtPoint would not do here: the module is in the list itself, and that test has no way
  // to leave it out.
  if (FindMovementCollision(Y(o), X(o), module, view) != nullptr) return Refused();
  if (!Editor() && !IsPointKnownToPlayer(FieldOf(view), UnitPlayer(module), X(o), Y(o))) return Refused();
  return Success();
}

Status TestStandHereBuilding(WorldView* view, ModuleInstance* module) {
  if (!Stands(module)) return Refused();
  const WorldObject* o = module->Object;
  const ModuleType* type = module->Type;
  if (IsStandBlocked(o, Y(o), X(o), module, view)) return Refused();
  // The height is derived from where the object stands, while TestPlacementBuilding gets it from
  // its caller.
  if (!AreaFits(AreaTestOf(type), type->Signed(MT_FOOTPRINT_RADIUS), ReferenceHeight(module), Y(o), X(o), view))
    return Refused();
  if (Editor()) return Success();
  const uint32_t player = UnitPlayer(module);
  if (!IsPointKnownToPlayer(FieldOf(view), player, X(o), Y(o))) return Refused();
  if (!StandInReach(Y(o), X(o), type, player, view)) return Refused();
  return Success();
}

Status TestStandHereSpawner(WorldView* view, ModuleInstance* module) {
  const Status building = TestStandHereBuilding(view, module);
  if (building.Failed()) return building;
  Vector3 exit{0, 0, 0};
  if (!SpawnerExit(module, exit)) return Success();
  const ModuleType* type = module->Type;
  // The same subtraction as in ReferenceHeight, applied to the exit point instead of the object's
  // origin.
  const int32_t height =
      int32_t(int64_t(exit.z) - type->Signed(MT_GROUND_HEIGHT) - BaseHeight(module->Object->Model));
  // Its own object must be ignored, since the spawner's own circle or exit would otherwise block
  // the area.
  if (IsStandBlockedByRadius(module->Object, exit.y, exit.x, SPAWNER_EXIT_RADIUS, view)) return Counted();
  if (!AreaFits(AreaTestOf(type), SPAWNER_EXIT_RADIUS, height, exit.y, exit.x, view)) return Counted();
  return Success();
}

Status TestStandHereExtractor(WorldView* view, ModuleInstance* module) {
  const Status building = TestStandHereBuilding(view, module);
  if (building.Failed()) return building;
  // The building test has already made sure that the module stands, so its object can be read
  // here.
  if (!OnResource(view, Y(module->Object), X(module->Object), module->Type, true)) return Counted();
  return Success();
}

// ---- The placed hook ---------------------------------------------------------

void StructurePlacedHook(WorldView* view, ModuleInstance* module) {
  // Temporary units stop here, before anything in the shared world is changed.
  if (!Stands(module) || module->Unit == nullptr || IsTemporaryUnit(module->Unit) || view == nullptr) return;
  if (!Editor()) CrushScenery(view, module);
  if ((module->Type->Flags() & TYPE_FLAG_NO_FLATTENING) == 0 && view->Field != nullptr) {
    const WorldObject* o = module->Object;
    const int32_t radius = module->Type->Signed(MT_FOOTPRINT_RADIUS);
    // A negative footprint is raised to 0 before the cast, which would otherwise turn it into a
    // huge radius.
    FlattenTerrainArea(view->Field, X(o), Y(o), ReferenceHeight(module), uint32_t(radius < 0 ? 0 : radius));
  }
  // Outside the flattening condition, so a building that leaves the ground as it is still uses up
  // its builder.
  UseUpBuilder(view, module);
}

// Kinds that are in neither list, nor the spawner or extractor, keep the entries the table already
// has.
void InstallPlacementRoutines() {
  static constexpr uint32_t kVehicles[] = {1, 2, 3, 17, 18, 19};
  static constexpr uint32_t kBuildings[] = {4, 10, 11, 15, 16, 20, 22, 23};
  for (const uint32_t kind : kVehicles) {
    ModuleKindTable.TestPlacement[kind] = TestPlacementVehicle;
    ModuleKindTable.TestStandHere[kind] = TestStandHereVehicle;
  }
  for (const uint32_t kind : kBuildings) {
    ModuleKindTable.TestPlacement[kind] = TestPlacementBuilding;
    ModuleKindTable.TestStandHere[kind] = TestStandHereBuilding;
  }
  ModuleKindTable.TestPlacement[MODULE_KIND_UNIT_SPAWNER] = TestPlacementSpawner;
  ModuleKindTable.TestStandHere[MODULE_KIND_UNIT_SPAWNER] = TestStandHereSpawner;
  ModuleKindTable.TestPlacement[MODULE_KIND_EXTRACTOR] = TestPlacementExtractor;
  ModuleKindTable.TestStandHere[MODULE_KIND_EXTRACTOR] = TestStandHereExtractor;
}
