#include "world/world_objects.h"

#include <cstring>

void EmptyWorldObjectRoutine(WorldView*, WorldObject*) {}

WorldObjectRoutine WorldObjectClassTable[OBJECT_OP_COUNT][WORLD_CLASS_COUNT] = {
    {EmptyWorldObjectRoutine, EmptyWorldObjectRoutine, EmptyWorldObjectRoutine},
    {EmptyWorldObjectRoutine, EmptyWorldObjectRoutine, EmptyWorldObjectRoutine},
    {EmptyWorldObjectRoutine, EmptyWorldObjectRoutine, EmptyWorldObjectRoutine},
    {EmptyWorldObjectRoutine, EmptyWorldObjectRoutine, EmptyWorldObjectRoutine},
};

void SetViewObjectPool(WorldView* view, WorldObject* pool, uint32_t capacity) {
  view->ObjectPool = pool;
  view->PoolCapacity = pool != nullptr ? capacity : 0;
  view->VisibleList = nullptr;
}

Result<WorldObject*> AllocWorldObject(WorldView* view) {
  for (uint32_t i = 0; i < view->PoolCapacity; ++i) {
    WorldObject* object = &view->ObjectPool[i];
    if ((object->Flags & OBJECT_IN_USE) != 0) continue;
    // Cleared whole: a slot must not carry over what its last user (perhaps a
    // preview only this machine made) left in it.
    std::memset(static_cast<void*>(object), 0, sizeof(WorldObject));
    object->Flags = OBJECT_IN_USE;
    object->View = view;
    return object;
  }
  return Failure(ERROR_TABLE_FULL);
}

void LinkWorldObject(WorldObject* object) {
  if ((object->Flags & OBJECT_LISTED) != 0) return;  // pushing it twice would loop the list
  WorldView* view = object->View;
  object->Flags |= OBJECT_LISTED;
  object->Previous = nullptr;
  object->Next = view->VisibleList;
  if (view->VisibleList != nullptr) view->VisibleList->Previous = object;
  view->VisibleList = object;
}

void FreeWorldObject(WorldObject* object) {
  if ((object->Flags & OBJECT_LISTED) != 0) {
    if (object->Previous != nullptr) object->Previous->Next = object->Next;
    else if (object->View != nullptr && object->View->VisibleList == object) object->View->VisibleList = object->Next;
    if (object->Next != nullptr) object->Next->Previous = object->Previous;
    object->Previous = nullptr;
  }
  // The view's hovered object must never name a freed slot.
  if (object->View != nullptr && object->View->HoveredObject == object) {
    object->View->HoveredObject = nullptr;
    object->View->HoveredDepth = VIEW_NO_DEPTH;
  }
  object->Flags = 0;
}

namespace {

// The object after `object` once a routine has run on it: read afresh while
// the object is still listed (the routine may have freed its successor), the
// link from before the call when the routine freed the object itself (its
// slot may already hold a new, cleared object).
WorldObject* NextAfter(WorldObject* object, WorldObject* before) {
  return (object->Flags & OBJECT_LISTED) != 0 ? object->Next : before;
}

}  // namespace

void ForEachWorldObject(WorldView* view, void (*callback)(void* argument, WorldObject* object), void* argument) {
  for (WorldObject* object = view->VisibleList; object != nullptr;) {
    WorldObject* const before = object->Next;
    callback(argument, object);
    object = NextAfter(object, before);
  }
}

void RunWorldObjectOperation(WorldView* view, WorldObjectOperation operation) {
  if (operation >= OBJECT_OP_COUNT) return;
  for (WorldObject* object = view->VisibleList; object != nullptr;) {
    WorldObject* const before = object->Next;
    if (object->Class < WORLD_CLASS_COUNT) WorldObjectClassTable[operation][object->Class](view, object);
    object = NextAfter(object, before);
  }
}
