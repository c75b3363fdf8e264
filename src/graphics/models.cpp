/*
 * Checks and registers loaded models, looks up their blocks and points, and keeps the objects that
 * use them posed, placed, coloured and measured. A model is validated once on registration, and
 * the lookups then follow its stored offsets and sizes without further checks. Objects form trees
 * through their attachments, so transforms, radii, colours and bounds are all worked out by
 * recursion from a parent to its children. Placement sets only an object's own position and up
 * angles; the matrices of the tree follow when its transforms are updated. The fade step table
 * merely speeds up colour fading, which gives the same result without it.
 */
#include "graphics/models.h"

#include <cstring>

#include "graphics/terrain_vectors.h"
#include "platform/kernel_vectors.h"
#include "shared/world_object.h"

// Slot number plus one of the newest model, with 0 for an empty list. NextModel uses the same
// numbering, so the chain needs no 64-bit addresses in the 32-bit field.
uint32_t ModelList = 0;
uint8_t* FadeStepTable = nullptr;
ObjectBoundsBox ObjectBounds{};
// Both may stay null; PlaceWalkingObject then skips the step.
void (*InitWalkerPoseRoutine)(WorldObject* object, WorldView* view) = nullptr;
void (*SolveWalkerLegsRoutine)(WorldObject* object, WorldView* view) = nullptr;

// Indexed by movement class, so the order of the entries matters.
const PlacementRoutine PlacementTable[MOVEMENT_CLASS_COUNT] = {
    PlaceObjectOnGround, PlaceObjectOnSurface, PlaceObjectOnSlope, PlaceWalkingObject, PlaceObjectFloating,
};

namespace {

constexpr uint32_t VERTEX_BYTES = sizeof(ModelVertex);
constexpr uint32_t FACE_BYTES = sizeof(ModelFace);
constexpr uint32_t FADE_STEP = 21;
constexpr uint32_t FADE_TABLE_BYTES = 0x10000;
constexpr uintptr_t FADE_TABLE_ALIGNMENT = 0x10000;
constexpr uint32_t FADE_GREY = 0x87;

// Pointers past ModelListUsed are stale and must not be read.
ModelResource* ModelListSlots[MODEL_LIST_CAPACITY];
uint32_t ModelListUsed = 0;
// The address to free. FadeStepTable points to an aligned place inside this block and can't be
// passed to Free itself.
void* FadeStepBlock = nullptr;

Status Damaged() { return Failure(ERROR_MODEL_INVALID); }

// One block at `offset`: its parts inside it, their vertices and faces inside
// the parts, every face corner on a vertex of its own part.
bool ValidBlock(const ByteView& view, uint32_t offset, uint32_t& next) {
  // `next` is written only on success. Tests run from the outside in, each proving the range that
  // the next reads rely on, so the results of the later U32 calls need no check.
  uint32_t size = 0, partCount = 0;
  if (offset % 4 != 0 || !view.U32(offset, size) || !view.U32(offset + 4, partCount)) return false;
  // With the whole block proved to lie inside the view, the 32-bit sum below can't wrap.
  if (size < sizeof(ModelBlock) || size % 4 != 0 || !view.Has(offset, size)) return false;
  const uint32_t end = offset + size;
  uint32_t part = offset + uint32_t(sizeof(ModelBlock));
  for (uint32_t p = 0; p < partCount; ++p) {
    uint32_t partSize = 0, vertexCount = 0, faceCount = 0;
    // Widened to 64 bits so that a part start near the top of the range can't wrap and pass.
    if (uint64_t(part) + sizeof(ModelPart) > end) return false;
    view.U32(part, partSize);
    view.U32(part + 8, vertexCount);
    view.U32(part + 12, faceCount);
    // The counts come straight from the data and may be huge, so the size is worked out in 64
    // bits. A part at least this large also makes the loop move forward each time.
    const uint64_t needed = sizeof(ModelPart) + (uint64_t(vertexCount) + faceCount) * VERTEX_BYTES;
    if (partSize % 4 != 0 || partSize < needed || uint64_t(part) + partSize > end) return false;
    const uint32_t vertices = part + uint32_t(sizeof(ModelPart));
    const uint32_t faces = vertices + vertexCount * VERTEX_BYTES;
    for (uint32_t f = 0; f < faceCount; ++f) {
      for (uint32_t corner = 0; corner < 3; ++corner) {
        uint32_t vertex = 0;
        view.U32(faces + f * FACE_BYTES + corner * sizeof(ModelFaceCorner), vertex);
        // The lower bound must be tested first, because the unsigned subtraction would wrap. The
        // remainder test rejects offsets into the middle of a vertex. In a part with no vertices
        // every face fails.
        if (vertex < vertices || (vertex - vertices) % VERTEX_BYTES != 0 ||
            (vertex - vertices) / VERTEX_BYTES >= vertexCount)
          return false;
      }
    }
    part += partSize;
  }
  next = end;
  return true;
}

bool InModelList(const ModelResource* model) {
  for (uint32_t i = 0; i < ModelListUsed; ++i)
    if (ModelListSlots[i] == model) return true;
  return false;
}

// Adds as unsigned so that overflow wraps instead of being undefined.
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

template <class Visit>
void ForEachAttachment(const WorldObject* object, Visit visit) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (object->Attachments[i] != nullptr) visit(object->Attachments[i]);
}

// Moves a level towards its target by at most 21 and lands exactly on it when close: 100 towards
// 255 gives 121, while 250 gives 255. A full fade from 0 to 255 takes 13 steps. The range test
// only adds, since subtracting from a small unsigned level would wrap.
uint8_t FadeStep(uint32_t current, uint32_t target) {
  if (target + FADE_STEP >= current && current + FADE_STEP >= target) return uint8_t(target);
  return uint8_t(target > current ? current + FADE_STEP : current - FADE_STEP);
}

// Both arguments must be below 256, or the index leaves the table.
uint8_t FadeLookup(uint32_t current, uint32_t target) {
  return FadeStepTable != nullptr ? FadeStepTable[current * 256 + target] : FadeStep(current, target);
}

// Moves this object alone. Attachments keep their old world position until
// UpdateAttachmentTransforms runs.
void SetPosition(WorldObject* object, int32_t x, int32_t y, int32_t z) {
  object->Transform.t[0] = x;
  object->Transform.t[1] = y;
  object->Transform.t[2] = z;
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
}

int32_t BaseHeight(const WorldObject* object) { return object->Model != nullptr ? object->Model->BaseHeight : 0; }

const FieldMap* FieldOf(const WorldView* view) { return view != nullptr ? view->Field : nullptr; }

// One value moves at most one of the limits, which suits a pair that already has minimum <=
// maximum.
void Extend(int32_t value, int32_t& minimum, int32_t& maximum) {
  if (value < minimum) minimum = value;
  else if (value > maximum) maximum = value;
}

}  // namespace

// Proves every offset that the lookups and the renderer follow later, reading nothing outside
// `size` bytes. The detail blocks must lie end to end from MODEL_BLOCKS_OFFSET, because
// GetModelLod finds them by adding up sizes.
Status ValidateModelLayout(const uint8_t* block, uint32_t size) {
  if (!HasResourceHeader(block, size)) return Damaged();
  const ResourceHeaderView header{block};
  if (header.Tag() != TAG_SPR || header.Version() != VERSION_SPR) return Damaged();
  const uint32_t total = header.TotalSize();
  if (total < RESOURCE_HEADER_SIZE || total > size) return Damaged();
  // The view ends at the size the header states and not at the end of the buffer, so no offset may
  // reach into trailing bytes.
  const ByteView view{block, total};
  uint32_t offset = MODEL_BLOCKS_OFFSET;
  // The offset is both input and output: each valid block moves it to the start of the next.
  for (uint32_t i = 0; i < header.Count(); ++i)
    if (!ValidBlock(view, offset, offset)) return Damaged();
  const uint32_t shadow = header.Dword(offsetof(ModelResource, ShadowBlock));
  uint32_t ignored;
  // Zero means the model has no shadow block. Any other offset must pass the same checks as a
  // detail block.
  if (shadow != 0 && (shadow < MODEL_BLOCKS_OFFSET || !ValidBlock(view, shadow, ignored))) return Damaged();
  const uint32_t points = header.Dword(offsetof(ModelResource, PointTable));
  const uint32_t pointCount = header.Dword(offsetof(ModelResource, PointCount));
  // The table start is compared with the total before the subtraction, which would otherwise wrap.
  // With no points the offset is ignored.
  if (pointCount != 0 && (points < MODEL_BLOCKS_OFFSET || points % 4 != 0 || points > total ||
                          uint64_t(pointCount) * sizeof(ModelPoint) > total - points))
    return Damaged();
  return Success();
}

// Blocks differ in length, so the one wanted is reached by stepping over those before it. An index
// past the last gives null, which callers use as the sign that there is nothing to draw.
ModelBlock* GetModelLod(ModelResource* model, uint32_t index) {
  if (model == nullptr || index >= model->LodCount) return nullptr;
  ModelBlock* block = ModelBlockAt(model, MODEL_BLOCKS_OFFSET);
  for (uint32_t i = 0; i < index; ++i)
    block = reinterpret_cast<ModelBlock*>(reinterpret_cast<uint8_t*>(block) + block->Size);
  return block;
}

ModelBlock* GetShadowBlock(ModelResource* model) {
  return model != nullptr && model->ShadowBlock != 0 ? ModelBlockAt(model, model->ShadowBlock) : nullptr;
}

// Forgets the models without freeing them; their memory stays with whoever loaded them.
void ClearModelList() {
  ModelList = 0;
  ModelListUsed = 0;
}

// Faces keep their vertex offsets (a 32-bit field cannot hold an address
// here); the renderer adds the model start, after this check has proved
// every offset.
Status RegisterModelResource(ModelResource* model, uint32_t size) {
  const uint8_t* bytes = ModelBytes(model);
  // The bytes will be read as structures in place, so a misaligned block is refused before
  // anything else is looked at.
  if (reinterpret_cast<uintptr_t>(bytes) % alignof(ModelResource) != 0) return Damaged();
  const Status valid = ValidateModelLayout(bytes, size);
  if (valid.Failed()) return valid;
  if (InModelList(model)) return Success();  // linking twice would loop the chain
  if (ModelListUsed == MODEL_LIST_CAPACITY) return Failure(ERROR_TABLE_FULL);
  ModelListSlots[ModelListUsed++] = model;
  // The new model goes to the front. The first gets NextModel 0 and ModelList becomes 1; the
  // second gets NextModel 1 and ModelList becomes 2.
  model->NextModel = ModelList;
  ModelList = ModelListUsed;
  return Success();
}

// Searches from the newest model, so the latest registered wins if two share an id. The slot range
// and step count bound the walk even if a NextModel value has been overwritten.
ModelResource* FindModelById(uint32_t id) {
  uint32_t slot = ModelList;
  for (uint32_t steps = 0; slot != 0 && slot <= ModelListUsed && steps < ModelListUsed; ++steps) {
    ModelResource* model = ModelListSlots[slot - 1];
    if (model->Id == id) return model;
    slot = model->NextModel;
  }
  return nullptr;
}

// Group and index are packed into one key, the group starting at bit 4, so the keys of group 3
// begin at 48. Index bits outside the mask are dropped, so an overlarge index can match another
// point. The first match wins.
const ModelPoint* FindModelPointEntry(uint32_t group, uint32_t index, const ModelResource* model) {
  if (model == nullptr) return nullptr;
  const uint32_t key = (group << 4) | (index & MODEL_POINT_INDEX_MASK);
  const auto* points = reinterpret_cast<const ModelPoint*>(ModelBytes(model) + model->PointTable);
  for (uint32_t i = 0; i < model->PointCount; ++i)
    if (points[i].Key == key) return &points[i];
  return nullptr;
}

// A missing point comes back as false with a zero position. Check the flag, since zero can also be
// a real position.
ModelPointResult FindModelPoint(uint32_t group, uint32_t index, const ModelResource* model) {
  const ModelPoint* entry = FindModelPointEntry(group, index, model);
  if (entry == nullptr) return {false, {0, 0, 0}};
  return {true, entry->Position};
}

Vector3 TransformModelPoint(const ModelPoint* entry, const WorldObject* object) {
  Vector3 out;
  TransformPoint(&out, &entry->Position, &object->Transform);
  return out;
}

// Starts at the parent so that an attached object gets its matrix from an up-to-date one, and its
// siblings are refreshed with it. It climbs a single level: if that parent is itself attached, its
// present matrix is used as it stands.
void UpdateObjectTransform(WorldObject* object) {
  UpdateAttachmentTransforms(object->Parent != nullptr ? object->Parent : object);
}

// Only a root builds its matrix from its own angles. An attached object's matrix has just been
// written by its parent, so the parent must come first and the recursion last.
void UpdateAttachmentTransforms(WorldObject* object) {
  if (object->Parent == nullptr)
    BuildRotationMatrix(&object->Transform, object->Yaw, object->UpElevation, object->UpAzimuth);
  ForEachAttachment(object, [object](WorldObject* k) {
    Matrix34 local;
    BuildRotationMatrix(&local, k->LocalYaw, k->LocalUpElevation, k->LocalUpAzimuth);
    local.t[0] = k->AttachmentOffset.x;
    local.t[1] = k->AttachmentOffset.y;
    local.t[2] = k->AttachmentOffset.z;
    // The local pose is applied first and the parent's after it; the other order would turn the
    // attachment in world space.
    MultiplyMatrices(&k->Transform, &local, &object->Transform);
    // Yaw and up angles of an attachment are results read back from its matrix. To turn it, change
    // the Local angles, since these are overwritten on each update.
    const RotationAngles angles = MatrixToAngles(&k->Transform);
    k->Yaw = angles.yaw;
    k->UpAzimuth = angles.upAzimuth;
    k->UpElevation = angles.upElevation;
    k->Colour = object->Colour;
    k->Flags |= OBJECT_TRANSFORM_CHANGED;
    UpdateAttachmentTransforms(k);
  });
}

// Finds a sphere about the object's origin that holds its model and everything attached. A model
// radius of 100 with an attachment 80 away whose own radius is 50 gives 130. Children are computed
// first because their radius enters the sum.
void ComputeObjectRadius(WorldObject* object) {
  uint32_t radius = object->Model != nullptr ? uint32_t(object->Model->Radius) : 0;
  ForEachAttachment(object, [&radius](WorldObject* k) {
    ComputeObjectRadius(k);
    const uint32_t reach = VectorLength3At(&k->AttachmentOffset) + k->Radius;
    if (reach > radius) radius = reach;
  });
  object->Radius = radius;
}

// The band is at least as wide as the object, even for a smaller range. It depends on the current
// radius and position, so call it after either changes.
void UpdateObjectBandMasks(WorldObject* object, int32_t range) {
  const int32_t w = range > int32_t(object->Radius) ? range : int32_t(object->Radius);
  object->BandMaskX = TerrainQueries.MakeBandMask(w, object->Transform.t[0]);
  object->BandMaskY = TerrainQueries.MakeBandMask(w, object->Transform.t[1]);
}

// Only the azimuth of the turned vector is used, so the length of 0x1000 sets just the precision.
// The mask brings a negative sum back into one turn.
int32_t WorldAngleOfLocalDirection(const WorldObject* object, AngleDirection direction) {
  const Vector3 v = AnglesToVector(direction.elevation, direction.azimuth, 0x1000);
  const Vector3 turned = RotateByAngles(v.x, v.y, v.z, -object->Yaw, object->UpElevation,
                                        Add32(Add32(ANGLE_HALF, object->UpAzimuth), -object->Yaw));
  return int32_t(uint32_t(Add32(VectorToAnglesAt(&turned).azimuth, object->LocalYaw)) & ANGLE_MASK);
}

RotationAngles ComposeRotations(const RotationAngles& first, const RotationAngles& second) {
  // Zeroed first so that the unused translations are zero when the matrices are multiplied.
  Matrix34 a{}, b{}, product;
  BuildRotationMatrix(&a, first.yaw, first.upElevation, first.upAzimuth);
  BuildRotationMatrix(&b, second.yaw, second.upElevation, second.upAzimuth);
  MultiplyMatrices(&product, &a, &b);
  return MatrixToAngles(&product);
}

Vector3 RotateByAngles(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t upElevation, int32_t upAzimuth) {
  Matrix34 m{};
  BuildRotationMatrix(&m, yaw, upElevation, upAzimuth);
  const Vector3 in{x, y, z};
  Vector3 out;
  RotateVector(&out, &in, &m);
  return out;
}

// Moves the attachment along the line through its parent's origin, inwards for a positive product
// of length and factor. An offset of (100, 0, 0) with length 10 and factor 2 becomes about (80, 0,
// 0). Nothing stops it at the origin, and matrices change only at the next transform update.
void ShiftAttachmentOffset(WorldObject* object, int32_t length, int32_t factor) {
  Vector3& offset = object->AttachmentOffset;
  const VectorAngles angles = VectorToAnglesAt(&offset);
  const Vector3 v = AnglesToVector(angles.elevation, angles.azimuth, length);
  offset.x = int32_t(uint32_t(offset.x) - uint32_t(factor) * uint32_t(v.x));
  offset.y = int32_t(uint32_t(offset.y) - uint32_t(factor) * uint32_t(v.y));
  offset.z = int32_t(uint32_t(offset.z) - uint32_t(factor) * uint32_t(v.z));
}

HeightResult GetGroundHeightForView(const WorldView* view, int32_t x, int32_t y) {
  // Without a map the call still succeeds and reports NO_MAP_HEIGHT, so callers can't use the flag
  // to tell that there was no map.
  if (FieldOf(view) == nullptr) return {true, NO_MAP_HEIGHT};
  const TerrainHeight h = TerrainQueries.GetGroundHeightAt(view->Field, x, y);
  return {h.ok, h.height};
}

HeightResult GetSurfaceHeightForView(const WorldView* view, int32_t x, int32_t y) {
  if (FieldOf(view) == nullptr) return {true, NO_MAP_HEIGHT};
  // Surface means the water level here; GetFloatHeightForView is the one that asks for the
  // terrain's surface height.
  const TerrainHeight h = TerrainQueries.GetWaterLevelAt(view->Field, x, y);
  return {h.ok, h.height};
}

HeightResult GetFloatHeightForView(const WorldView* view, int32_t x, int32_t y) {
  if (FieldOf(view) == nullptr) return {true, NO_MAP_HEIGHT};
  const TerrainHeight h = TerrainQueries.GetSurfaceHeightAt(view->Field, x, y);
  return {h.ok, h.height};
}

// Stands the object upright on the ground, raised by its model's base height. If the height lookup
// fails, the object keeps its old place, as with the surface, slope and floating placements.
void PlaceObjectOnGround(WorldView* view, WorldObject* object, GroundPlacement at) {
  const int32_t x = at.x, y = at.y, zOffset = at.zOffset;
  const TerrainHeight h = TerrainQueries.GetGroundHeightAt(FieldOf(view), x, y);
  if (!h.ok) return;
  SetPosition(object, x, y, Add32(Add32(h.height, zOffset), BaseHeight(object)));
  object->UpElevation = ANGLE_QUARTER;
}

// Uses the water level and, unlike the ground version, doesn't add the model's base height.
void PlaceObjectOnSurface(WorldView* view, WorldObject* object, GroundPlacement at) {
  const int32_t x = at.x, y = at.y, zOffset = at.zOffset;
  const TerrainHeight h = TerrainQueries.GetWaterLevelAt(FieldOf(view), x, y);
  if (!h.ok) return;
  SetPosition(object, x, y, Add32(h.height, zOffset));
  object->UpElevation = ANGLE_QUARTER;
}

void PlaceObjectOnSlope(WorldView* view, WorldObject* object, GroundPlacement at) {
  const int32_t x = at.x, y = at.y, zOffset = at.zOffset;
  const TerrainHeightNormal h = TerrainQueries.GetGroundHeightAndNormalAt(FieldOf(view), x, y);
  if (!h.ok) return;
  SetPosition(object, x, y, Add32(Add32(h.height, BaseHeight(object)), zOffset));
  // The normal packs two angles: the low half is the azimuth, the high half a signed elevation.
  // For example 0xFFF04000 gives azimuth 0x4000 and elevation -16; without the signed cast it
  // would be 65520.
  object->UpAzimuth = int32_t(h.normal & 0xFFFF);
  object->UpElevation = int16_t(h.normal >> 16);
}

// Sets x and y only and ignores the z offset; the height is left to the two routines. The pose is
// initialised before the legs are solved.
void PlaceWalkingObject(WorldView* view, WorldObject* object, GroundPlacement at) {
  object->Transform.t[0] = at.x;
  object->Transform.t[1] = at.y;
  object->Flags |= OBJECT_TRANSFORM_CHANGED;
  if (InitWalkerPoseRoutine != nullptr) InitWalkerPoseRoutine(object, view);
  if (SolveWalkerLegsRoutine != nullptr) SolveWalkerLegsRoutine(object, view);
}

void PlaceObjectFloating(WorldView* view, WorldObject* object, GroundPlacement at) {
  const int32_t x = at.x, y = at.y, zOffset = at.zOffset;
  const TerrainHeight h = TerrainQueries.GetSurfaceHeightAt(FieldOf(view), x, y);
  if (!h.ok) return;
  SetPosition(object, x, y, Add32(h.height, zOffset));
  object->UpElevation = ANGLE_QUARTER;
}

// May be called repeatedly, as an existing table is kept. On failure FadeLookup goes on computing
// each step directly.
Status BuildFadeStepTable() {
  if (FadeStepTable != nullptr) return Success();
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(2 * FADE_TABLE_BYTES);
  if (block.Failed()) return Status(block);
  FadeStepBlock = block.value;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block.value);
  // Rounds up to the next 64 KB boundary. The padding is at most 65535 bytes, which is why twice
  // the table size is allocated.
  FadeStepTable = static_cast<uint8_t*>(block.value) +
                  ((FADE_TABLE_ALIGNMENT - start % FADE_TABLE_ALIGNMENT) % FADE_TABLE_ALIGNMENT);
  for (uint32_t current = 0; current < 256; ++current)
    for (uint32_t target = 0; target < 256; ++target) FadeStepTable[current * 256 + target] = FadeStep(current, target);
  return Success();
}

void FreeFadeStepTable() {
  if (FadeStepBlock != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(FadeStepBlock));
  FadeStepBlock = nullptr;
  FadeStepTable = nullptr;
}

// The flags are tested in order of priority: visible now, then never remembered, then the two
// remembered forms. Clear keeps white with alpha 0, so only the alpha differs from a visible
// object.
uint32_t GetObjectFadeTarget(const WorldObject* object) {
  const uint32_t f = object->Flags;
  if ((f & OBJECT_VISIBLE_NOW) != 0) return 0xFFFFFFFFu;
  if ((f & OBJECT_REMEMBERED) == 0) return 0;
  return (f & OBJECT_REMEMBERED_CLEAR) != 0 ? 0x00FFFFFFu : 0xFF878787u;
}

void SetObjectColourDeep(uint32_t colour, WorldObject* object) {
  object->Colour = colour;
  ForEachAttachment(object, [colour](WorldObject* k) { SetObjectColourDeep(colour, k); });
}

// Moves the colour one step towards its target and gives the result to the whole tree. Grey is
// read from the red channel and written to all three, so any tint is lost: level 0x79 becomes
// 0x797979.
void StepObjectFade(WorldObject* object) {
  const uint32_t f = object->Flags;
  uint32_t grey, alpha;
  if ((f & OBJECT_VISIBLE_NOW) != 0) grey = alpha = 0xFF;
  else if ((f & OBJECT_REMEMBERED) == 0) grey = alpha = 0;
  else if ((f & OBJECT_REMEMBERED_CLEAR) != 0) grey = 0xFF, alpha = 0;
  else grey = FADE_GREY, alpha = 0xFF;
  if ((f & OBJECT_FADE_TO_CLEAR) != 0) alpha = 0;
  const uint32_t newGrey = FadeLookup((object->Colour >> 16) & 0xFF, grey);
  const uint32_t newAlpha = FadeLookup(object->Colour >> 24, alpha);
  SetObjectColourDeep((newAlpha << 24) | (newGrey * 0x010101u), object);
}

// Jumps straight to the target with no fading. Only the root's colour is compared, so attachments
// are left alone when the root already matches.
void RefreshObjectColour(WorldObject* object) {
  const uint32_t target = GetObjectFadeTarget(object);
  if (target != object->Colour) SetObjectColourDeep(target, object);
}

// Widens the shared ObjectBounds by each vertex of the finest detail block, in world space, and
// then by those of the attachments. It never resets the box, so set its starting limits before the
// first call and update the transforms beforehand.
void AccumulateObjectBounds(const WorldObject* object) {
  ModelResource* model = object->Model;
  ModelBlock* block = GetModelLod(model, 0);
  if (block != nullptr) {
    ModelPart* part = FirstPart(block);
    for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part)) {
      const ModelVertex* vertices = part->Vertices();
      for (uint32_t v = 0; v < part->VertexCount; ++v) {
        Vector3 w;
        TransformPoint(&w, &vertices[v].Position, &object->Transform);
        Extend(w.x, ObjectBounds.MinX, ObjectBounds.MaxX);
        Extend(w.y, ObjectBounds.MinY, ObjectBounds.MaxY);
        Extend(w.z, ObjectBounds.MinZ, ObjectBounds.MaxZ);
      }
    }
  }
  ForEachAttachment(object, [](WorldObject* k) { AccumulateObjectBounds(k); });
}
