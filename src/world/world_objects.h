// The object pool of a world view, its visible list and the per-class
// operations run over the listed objects.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "shared/world_object.h"

constexpr uint32_t GAME_OBJECT_POOL_CAPACITY = 16384;
constexpr uint32_t ROOM_OBJECT_POOL_CAPACITY = 256;

void SetViewObjectPool(WorldView* view, WorldObject* pool, uint32_t capacity);
// The first free slot, cleared, with exactly OBJECT_IN_USE and its view set;
// ERROR_TABLE_FULL when every slot is taken.
Result<WorldObject*> AllocWorldObject(WorldView* view);
// Sets OBJECT_LISTED and puts the object at the head of its view's list.
void LinkWorldObject(WorldObject* object);
// Unlinks a listed object and frees its slot (and stops it being the view's
// hovered object). Its next link stays readable, so a walk over the list may
// free the object it is visiting.
void FreeWorldObject(WorldObject* object);
// callback(argument, object) for every listed object, head first; the next
// object is read after the callback returns.
void ForEachWorldObject(WorldView* view, void (*callback)(void* argument, WorldObject* object), void* argument);

using WorldObjectRoutine = void (*)(WorldView* view, WorldObject* object);
enum WorldObjectOperation : uint32_t {
  OBJECT_OP_UPDATE = 0,             // every simulation step
  OBJECT_OP_REFRESH_VISIBILITY = 1, // step phases 3 and 7
  OBJECT_OP_MARK_SIGHT = 2,         // step phase 7
  OBJECT_OP_ANIMATE = 3,            // every game-window tick
  OBJECT_OP_COUNT = 4,
};
// Rows by operation, columns by WorldObject::Class. The unit, shot and effect
// code fill their columns; until then every entry is an empty routine.
extern WorldObjectRoutine WorldObjectClassTable[OBJECT_OP_COUNT][WORLD_CLASS_COUNT];
void EmptyWorldObjectRoutine(WorldView* view, WorldObject* object);
// One operation of the class table over every listed object, in list order.
void RunWorldObjectOperation(WorldView* view, WorldObjectOperation operation);
