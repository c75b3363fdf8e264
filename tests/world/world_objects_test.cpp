/*
 * Checks the world object pool and its list of visible objects: taking and freeing slots, linking,
 * walking the list and running an operation by class. A pool of four slots is small enough to
 * fill, and slots are handed out from the lowest free one, so the tests can predict which address
 * comes back. Allocating does not list an object; linking does, at the head, so lists read newest
 * first. Freeing an object has to undo both, even while a walk is standing on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "world/world_objects.h"

namespace {

class WorldObjectPoolTest : public ::testing::Test {
 protected:
  WorldView view{};
  WorldObject pool[4]{};
  void SetUp() override { SetViewObjectPool(&view, pool, 4); }
  // Follows Next until null, so a list that had become a loop would never let this return.
  std::vector<WorldObject*> Listed() {
    std::vector<WorldObject*> out;
    for (WorldObject* o = view.VisibleList; o != nullptr; o = o->Next) out.push_back(o);
    return out;
  }
  WorldObject* AllocListed() {
    Result<WorldObject*> r = AllocWorldObject(&view);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(r.Ok());
    LinkWorldObject(r.value);
    return r.value;
  }
};

TEST_F(WorldObjectPoolTest, AllocTakesTheFirstFreeSlotClearedAndAFullPoolChangesNothing) {
  // The slot is filled with junk so that each field checked below proves it was cleared. Flags is
  // then set without OBJECT_IN_USE, which is what marks the slot as free.
  std::memset(static_cast<void*>(&pool[1]), 0x5A, sizeof(WorldObject));
  pool[1].Flags = OBJECT_PICKABLE | OBJECT_LISTED;  // leftovers of a freed preview
  pool[0].Flags = OBJECT_IN_USE;
  Result<WorldObject*> r = AllocWorldObject(&view);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.value, &pool[1]);
  EXPECT_EQ(pool[1].Flags, OBJECT_IN_USE);
  EXPECT_EQ(pool[1].View, &view);
  EXPECT_EQ(pool[1].Model, nullptr);
  EXPECT_EQ(pool[1].Colour, 0u);
  EXPECT_EQ(pool[1].Next, nullptr);
  ASSERT_TRUE(AllocWorldObject(&view).Ok());
  ASSERT_TRUE(AllocWorldObject(&view).Ok());
  // The whole pool is compared byte by byte, so a failed allocation may not alter even one field
  // of any slot.
  WorldObject before[4];
  std::memcpy(static_cast<void*>(before), pool, sizeof(pool));
  Result<WorldObject*> full = AllocWorldObject(&view);
  EXPECT_TRUE(full.Failed());
  EXPECT_EQ(full.error, ERROR_TABLE_FULL);
  EXPECT_EQ(std::memcmp(before, pool, sizeof(pool)), 0);
}

TEST_F(WorldObjectPoolTest, LinkPushesAtTheHeadAndFreeUnlinksFromAnyPlace) {
  WorldObject* a = AllocListed();
  WorldObject* b = AllocListed();
  WorldObject* c = AllocListed();
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{c, b, a}));
  EXPECT_EQ(b->Flags, OBJECT_IN_USE | OBJECT_LISTED);
  LinkWorldObject(b);  // linking twice must not loop the list
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{c, b, a}));
  // Freeing must also clear the view's hover pointer, which would otherwise keep pointing at a
  // free slot.
  view.HoveredObject = b;
  FreeWorldObject(b);
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{c, a}));
  EXPECT_EQ(b->Flags, 0u);
  EXPECT_EQ(view.HoveredObject, nullptr);
  FreeWorldObject(c);  // the head
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{a}));
  EXPECT_EQ(a->Previous, nullptr);
  FreeWorldObject(a);
  EXPECT_TRUE(Listed().empty());
  // An unlisted object frees without touching the list.
  Result<WorldObject*> lone = AllocWorldObject(&view);
  // This one is the head while the unlisted object is freed. Taking that object's empty links for
  // those of a list head would lose it.
  WorldObject* d = AllocListed();
  FreeWorldObject(lone.value);
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{d}));
}

// Handed to the visitor through the walk's untyped argument, since the visitor is a lambda without
// captures. The view is needed only when reuse is set.
struct Walk {
  std::vector<WorldObject*> seen;
  WorldObject* freeWhenSeen = nullptr;
  WorldView* view = nullptr;
  bool reuse = false;  // allocate again after the free until the same slot comes back cleared
};

TEST_F(WorldObjectPoolTest, AWalkMayFreeTheObjectItVisits) {
  WorldObject* a = AllocListed();
  WorldObject* b = AllocListed();
  WorldObject* c = AllocListed();
  Walk walk;
  walk.freeWhenSeen = b;
  const auto visit = [](void* arg, WorldObject* o) {
    Walk* w = static_cast<Walk*>(arg);
    w->seen.push_back(o);
    if (o != w->freeWhenSeen) return;
    FreeWorldObject(o);
    if (w->reuse) {
      (void)AllocWorldObject(w->view);  // the slot freed before
      EXPECT_EQ(AllocWorldObject(w->view).value, o);
    }
  };
  ForEachWorldObject(&view, visit, &walk);
  EXPECT_EQ(walk.seen, (std::vector<WorldObject*>{c, b, a}));
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{c, a}));
  walk = {};
  walk.freeWhenSeen = c;
  walk.view = &view;
  walk.reuse = true;
  ForEachWorldObject(&view, visit, &walk);
  // Here c's slot comes back cleared, with a null Next, before the visitor returns. The walk still
  // reaches a, so it must have fetched the next object before the visit. The two reallocated
  // objects are never linked and so stay out of the list.
  EXPECT_EQ(walk.seen, (std::vector<WorldObject*>{c, a}));
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{a}));
}

// Global, because the routines in the class table take only the view and the object and have no
// argument to carry a recorder.
std::vector<std::pair<uint32_t, WorldObject*>> classCalls;

TEST_F(WorldObjectPoolTest, ClassOperationsDispatchByClassInListOrder) {
  // Keeps the class a cleared slot starts with, which the test relies on being WORLD_CLASS_UNIT.
  WorldObject* unit = AllocListed();
  WorldObject* shot = AllocListed();
  shot->Class = WORLD_CLASS_SHOT;
  WorldObject* effect = AllocListed();
  effect->Class = WORLD_CLASS_EFFECT;
  // The table is shared by the whole program, so its row is saved here and put back right after
  // the run, before any check.
  WorldObjectRoutine saved[WORLD_CLASS_COUNT];
  std::memcpy(saved, WorldObjectClassTable[OBJECT_OP_ANIMATE], sizeof(saved));
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_UNIT] = [](WorldView*, WorldObject* o) { classCalls.push_back({0, o}); };
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_SHOT] = [](WorldView*, WorldObject* o) {
    classCalls.push_back({1, o});
    FreeWorldObject(o);  // a shot that ends frees itself
  };
  WorldObjectClassTable[OBJECT_OP_ANIMATE][WORLD_CLASS_EFFECT] = [](WorldView*, WorldObject* o) { classCalls.push_back({2, o}); };
  classCalls.clear();
  RunWorldObjectOperation(&view, OBJECT_OP_ANIMATE);
  std::memcpy(WorldObjectClassTable[OBJECT_OP_ANIMATE], saved, sizeof(saved));
  using Call = std::pair<uint32_t, WorldObject*>;
  // Head first, so the last object linked comes first. The unit is still reached although the shot
  // before it freed itself.
  EXPECT_EQ(classCalls, (std::vector<Call>{{2, effect}, {1, shot}, {0, unit}}));
  EXPECT_EQ(Listed(), (std::vector<WorldObject*>{effect, unit}));
}

}  // namespace
