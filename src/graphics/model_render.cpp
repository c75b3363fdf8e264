/*
 * Walks a tree of world objects, culls each against the view and turns the surviving model faces
 * into triangles on the scene's current draw list. Work passes from object to detail block, part,
 * face and vertex; a part draw first refreshes the three object-space globals below, which culling
 * and lighting then read. Vertices cache their screen position and colour inside the model itself,
 * so those caches are reset before each part is drawn. Camera, frustum planes, scene colours, view
 * lights and the current draw list must be set before rendering starts. The room path shares the
 * globals and the cache but tests the near plane per vertex instead of culling whole objects.
 */
#include "graphics/model_render.h"

#include <cstring>

#include "graphics/images.h"
#include "graphics/lights.h"
#include "graphics/models.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "graphics/scene.h"
#include "platform/kernel_vectors.h"
#include "shared/world_object.h"

// Valid for the part being drawn only: PrepareObjectMatrices overwrites all three for the next
// part or object.
Matrix34 ObjectCameraMatrix{};
Vector3 ObjectViewDirection{};
Vector3 ObjectSunDirection{};

namespace {

constexpr uint32_t ICON_FRAME_TABLE = RESOURCE_HEADER_SIZE;
constexpr uint32_t ICON_PIXELS = RESOURCE_HEADER_SIZE + sizeof(GfxFrame);
// Clears bits 9 to 15 and keeps the rest, so a face with a bit set in the upper half asks for
// entry 65536 or higher, which PaletteEntry refuses unless the palette is that long.
constexpr uint32_t ROOM_PALETTE_INDEX_MASK = 0xFFFF01FFu;

// Subtracts as unsigned so that an overflow wraps instead of being undefined.
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Vector from the camera to the object. The difference wraps: an object at 0x7FFFFFF0 seen from a
// camera at 0x80000010 gives -32, not a huge distance.
Vector3 FromEye(const WorldObject* object) {
  return {Sub32(object->Transform.t[0], SceneState.CameraX), Sub32(object->Transform.t[1], SceneState.CameraY),
          Sub32(object->Transform.t[2], SceneState.CameraZ)};
}

Vector3 Position(const WorldObject* object) {
  return {object->Transform.t[0], object->Transform.t[1], object->Transform.t[2]};
}

template <class Visit>
void ForEachAttachment(WorldObject* object, Visit visit) {
  for (uint32_t i = 0; i < AttachmentSlots(object); ++i)
    if (object->Attachments[i] != nullptr) visit(object->Attachments[i]);
}

// Index and offset are added as unsigned, so a negative sum becomes a huge number and fails the
// one range test. Null means the face is drawn without a texture.
TextureEntry* FaceTexture(const WorldObject* object, int32_t frameIndex) {
  const TextureSet* set = object->Textures;
  if (set == nullptr) return nullptr;
  const uint32_t frame = uint32_t(frameIndex) + uint32_t(object->FrameOffset);
  return frame < set->FrameCount ? &const_cast<TextureSet*>(set)->Entries()[frame] : nullptr;
}

// Entry `index` of the object's 'pal' (dword 0 ARGB, dword 1 display colour).
bool PaletteEntry(const WorldObject* object, uint32_t index, uint32_t dword, uint32_t& out) {
  // On failure `out` is left as it was, so each caller has to supply its own fallback colour.
  if (object->Palette == nullptr) return false;
  const uint8_t* pal = PalBytes(object->Palette);
  if (index >= ReadU32(pal + PAL_ENTRY_COUNT)) return false;
  out = ReadU32(pal + PAL_ENTRIES + index * PALETTE_ENTRY_BYTES + dword * 4);
  return true;
}

// True only when all three corners lie beyond the same edge. A triangle whose corners are outside
// different edges may still cross the view and is kept. The right and bottom limits are exclusive,
// so ScreenX equal to ClipX2 counts as outside.
bool OutsideClip(const ModelVertex* const v[3]) {
  const SceneStateBlock& s = SceneState;
  const auto all = [&](auto test) { return test(v[0]) && test(v[1]) && test(v[2]); };
  return all([&](const ModelVertex* p) { return p->ScreenX < s.ClipX1; }) ||
         all([&](const ModelVertex* p) { return p->ScreenX >= s.ClipX2; }) ||
         all([&](const ModelVertex* p) { return p->ScreenY < s.ClipY1; }) ||
         all([&](const ModelVertex* p) { return p->ScreenY >= s.ClipY2; });
}

// The mode bits have an order of precedence: unlit wins over sphere shading, which wins over flat.
// Only the last branch looks at the flat bit, to choose between the face's normal and the vertex's
// own.
void LightVertex(WorldObject* object, const ModelFace* face, ModelVertex* vertex, uint32_t mode) {
  const uint32_t* colours = SceneState.SceneColours;
  if ((mode & FACE_UNLIT) != 0) {
    vertex->LitColour = object->Colour;
  } else if ((mode & FACE_SPHERE_SHADED) != 0) {
    vertex->LitColour = ShadeVertexSphere(vertex->BaseColour, &vertex->Camera, colours[SCENE_COLOUR_SPHERE_SUN],
                                          colours[SCENE_COLOUR_SPHERE_AMBIENT], &ObjectSunDirection, object->Colour,
                                          &vertex->Position, object->Model->ShadingRadius);
  } else {
    const Vector3* normal = (mode & FACE_FLAT) != 0 ? &face->Normal : &vertex->Normal;
    vertex->LitColour = ShadeVertex(vertex->BaseColour, &vertex->Camera, colours[SCENE_COLOUR_SUN],
                                    colours[SCENE_COLOUR_AMBIENT], &ObjectSunDirection, object->Colour, normal);
  }
}

// ScreenX doubles as the cache marker. Vertices belong to the model, which several objects may
// share, so without this reset a part would be drawn at the screen position left by its previous
// draw.
void MarkUntransformed(ModelPart* part) {
  ModelVertex* vertices = part->Vertices();
  for (uint32_t i = 0; i < part->VertexCount; ++i) vertices[i].ScreenX = VERTEX_NOT_TRANSFORMED;
}

struct SavedPose {
  int32_t yaw, upElevation, upAzimuth;
  Matrix34 transform;
};

SavedPose SavePose(const WorldObject* o) { return {o->Yaw, o->UpElevation, o->UpAzimuth, o->Transform}; }
void RestorePose(WorldObject* o, const SavedPose& pose) {
  o->Yaw = pose.yaw;
  o->UpElevation = pose.upElevation;
  o->UpAzimuth = pose.upAzimuth;
  o->Transform = pose.transform;
}

// If both flags are set, the second call builds the final rotation, so facing fully wins.
void FaceCameraAsBlockSays(const ModelBlock* block, WorldObject* object) {
  if ((block->Flags & BLOCK_FACE_CAMERA_UP_AXIS) != 0) FaceCameraAboutUpAxis(object);
  if ((block->Flags & BLOCK_FACE_CAMERA_FULLY) != 0) FaceCameraFully(object);
}

// Room variant.
bool TransformAndLightVertexRoom(WorldObject* object, const ModelFace* face, ModelVertex* vertex) {
  const uint32_t mode = face->Flags & FACE_LIGHTING_MASK;
  // An earlier face already found this shared vertex too near. The marker lasts for the rest of
  // the part draw, so the vertex isn't transformed again.
  if (vertex->ScreenX == VERTEX_BEHIND_NEAR) return false;
  if (vertex->ScreenX == VERTEX_NOT_TRANSFORMED) {
    TransformPoint(&vertex->Camera, &vertex->Position, &ObjectCameraMatrix);
    if (vertex->Camera.z < SceneState.NearDistance) {
      vertex->ScreenX = VERTEX_BEHIND_NEAR;
      return false;
    }
    const ScreenPoint s = ProjectPoint(&vertex->Camera);
    vertex->ScreenX = s.x;
    // A vertex projected just now always falls through to lighting. One that was cached returns
    // early only if its colour was made for the same mode and doesn't depend on the face.
    vertex->ScreenY = s.y;
  } else if (mode == vertex->LightingMode && (mode & FACE_FLAT) == 0) {
    return true;
  }
  vertex->LightingMode = mode;
  if ((mode & FACE_UNLIT) != 0) {
    // White with the object's alpha, so an unlit room face can fade but takes no tint. The
    // ordinary path uses the object's whole colour instead.
    vertex->LitColour = object->Colour | 0x00FFFFFFu;
  } else {
    const Vector3* normal = (mode & FACE_FLAT) != 0 ? &face->Normal : &vertex->Normal;
    vertex->LitColour = ShadeVertexRoom(vertex->BaseColour, &vertex->Camera, SceneState.SceneColours[SCENE_COLOUR_AMBIENT],
                                        object->Colour, normal, &ObjectCameraMatrix);
  }
  return true;
}

// There is no clipping against the near plane: one corner in front of it drops the whole face.
// Faces aren't tested for pointing away either.
void EmitModelFaceRoom(const ModelFace* face, WorldObject* object) {
  ModelVertex* v[3];
  for (uint32_t i = 0; i < 3; ++i) {
    v[i] = FaceVertex(object->Model, face, i);
    // Leaving early is harmless to the cache, because corners not yet reached keep their marker
    // and are transformed when another face needs them.
    if (!TransformAndLightVertexRoom(object, face, v[i])) return;
  }
  const ModelVertex* const cv[3] = {v[0], v[1], v[2]};
  if (OutsideClip(cv)) return;
  PrimitiveList* list = SceneState.CurrentDrawList;
  if (AddTriangle(list, v[0], v[1], v[2], face, face->Flags) == nullptr) return;
  SetTriangleColours(list, v[0]->LitColour, v[1]->LitColour, v[2]->LitColour);
  // The no-texture value must be tested before FaceTexture, which adds the object's frame offset
  // and could turn it into a valid frame.
  TextureEntry* texture = face->FrameIndex != FACE_NO_TEXTURE ? FaceTexture(object, face->FrameIndex) : nullptr;
  uint32_t colour = 0;
  if (!PaletteEntry(object, face->Flags & ROOM_PALETTE_INDEX_MASK, 1, colour)) colour = 0;
  SetTriangleTexture(list, texture, colour);
}

void DrawModelPartRoom(ModelPart* part, WorldObject* object) {
  PrepareObjectMatrices(object);
  MarkUntransformed(part);
  const ModelFace* faces = part->Faces();
  for (uint32_t i = 0; i < part->FaceCount; ++i) EmitModelFaceRoom(&faces[i], object);
}

// The turn towards the camera has to come before the parts, since each part draw derives its
// matrices from the object's current Transform.
void DrawModelLodRoom(ModelBlock* block, WorldObject* object) {
  FaceCameraAsBlockSays(block, object);
  ModelPart* part = FirstPart(block);
  for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part))
    if ((part->PartMask & object->PartMask) != 0) DrawModelPartRoom(part, object);
}

}  // namespace

// Combines object and view transforms, then brings the viewing and sun directions into the
// object's own space. There they can be compared directly with the stored normals, which saves
// rotating every normal. Call it again after any change to the object's Transform.
void PrepareObjectMatrices(const WorldObject* object) {
  MultiplyMatrices(&ObjectCameraMatrix, &object->Transform, &SceneState.ViewMatrix);
  const Vector3 d = FromEye(object);
  const VectorAngles angles = VectorToAnglesAt(&d);
  const Vector3 unit = AnglesToUnitVector(angles.elevation, angles.azimuth);
  // For a pure rotation the transpose is the inverse, so this takes a world direction back into
  // model space.
  RotateVectorTransposed(&ObjectViewDirection, &object->Transform, &unit);
  RotateVectorTransposed(&ObjectSunDirection, &object->Transform, &SceneState.LightVector);
}

int32_t FaceViewDot(const ModelFace* face) { return DotProduct12(&face->Normal, &ObjectViewDirection); }

// Keeps the object's up axis and changes only its yaw. The eye vector is first expressed relative
// to that axis, and the angle of its x and y parts then gives the yaw. The mask brings a negative
// or overlarge sum back into one turn.
void FaceCameraAboutUpAxis(WorldObject* object) {
  const Vector3 d = FromEye(object);
  const Vector3 v = RotateByAngles(d.x, d.y, d.z, 0, object->UpElevation, Sub32(object->UpAzimuth, ANGLE_HALF));
  const int32_t yaw = int32_t(uint32_t(Atan2Angle(v.y, v.x) + ANGLE_QUARTER) & ANGLE_MASK);
  BuildRotationMatrix(&object->Transform, yaw, object->UpElevation, object->UpAzimuth);
}

// Replaces the whole rotation, up axis included, with one derived from the line to the eye. The
// stored yaw and up angles are not used, and only Transform changes.
void FaceCameraFully(WorldObject* object) {
  const Vector3 d = FromEye(object);
  const VectorAngles a = VectorToAnglesAt(&d);
  const int32_t back = int32_t(uint32_t(a.azimuth + ANGLE_HALF) & ANGLE_MASK);
  BuildRotationMatrix(&object->Transform, back, -a.elevation, back);
}

// Transforms a vertex once per part draw but lights it again when the face needs a different mode.
// Flat faces always relight, because their colour comes from the face normal and not from the
// vertex. There is no near-plane test here; RenderWorldObject makes one for the whole object
// beforehand.
void TransformAndLightVertex(WorldObject* object, const ModelFace* face, ModelVertex* vertex) {
  const uint32_t mode = face->Flags & FACE_LIGHTING_MASK;
  if (vertex->ScreenX == VERTEX_NOT_TRANSFORMED) {
    // Works on a copy, since the stored position is shared by every object that uses the model.
    Vector3 p = vertex->Position;
    const uint32_t half = object->HeightExtension >> 1;
    // Stretches the model upwards from its base: with an extension of 101, half is 50, so points
    // above zero rise by 100, points at zero by 50, and points below stay put.
    if (p.z > 0) p.z = int32_t(uint32_t(p.z) + 2 * half);
    else if (p.z == 0) p.z = int32_t(half);
    if ((object->Flags & OBJECT_SCALED) != 0) {
      const int64_t scale = object->Scale;
      // The scale has 12 fraction bits: 4096 leaves the size alone and 6144 makes it one and a
      // half times as large. The products are 64-bit so that large coordinates don't overflow
      // before the shift.
      p = {int32_t((p.x * scale) >> 12), int32_t((p.y * scale) >> 12), int32_t((p.z * scale) >> 12)};
    }
    TransformPoint(&vertex->Camera, &p, &ObjectCameraMatrix);
    const ScreenPoint s = ProjectPoint(&vertex->Camera);
    vertex->ScreenX = s.x;
    vertex->ScreenY = s.y;
  } else if (mode == vertex->LightingMode && (mode & FACE_FLAT) == 0) {
    return;
  }
  vertex->LightingMode = mode;
  LightVertex(object, face, vertex, mode);
}

void EmitModelFaces(int32_t threshold, const ModelFace* face, WorldObject* object) {
  // Runs before any vertex work, so corners used only by faces turned away are never transformed.
  // Double-sided faces skip the test.
  if ((face->Flags & FACE_DOUBLE_SIDED) == 0 && FaceViewDot(face) >= threshold) return;
  ModelVertex* v[3];
  for (uint32_t i = 0; i < 3; ++i) {
    v[i] = FaceVertex(object->Model, face, i);
    TransformAndLightVertex(object, face, v[i]);
  }
  const ModelVertex* const cv[3] = {v[0], v[1], v[2]};
  if (OutsideClip(cv)) return;
  PrimitiveList* list = SceneState.CurrentDrawList;
  // Null means no triangle was added. The setters below name only the list and not a triangle, so
  // they must follow a successful AddTriangle directly.
  if (AddTriangle(list, v[0], v[1], v[2], face, face->Flags) == nullptr) return;
  // The colours are handed over now because the next face may relight a shared vertex and
  // overwrite its LitColour.
  SetTriangleColours(list, v[0]->LitColour, v[1]->LitColour, v[2]->LitColour);
  uint32_t colour;
  if (!PaletteEntry(object, face->Flags & FACE_COLOUR_MASK, 0, colour)) colour = 0xFFFFFFFFu;
  SetTriangleTexture(list, FaceTexture(object, face->FrameIndex), colour);
  // The second scroll is considered only when the first is enabled. Both compare the face's own
  // frame index, before the object's frame offset is added, and both apply if they name the same
  // frame.
  if ((object->Flags & OBJECT_SCROLL_FIRST) == 0) return;
  if (face->FrameIndex == object->ScrollFrame1) OffsetTriangleUV(list, object->ScrollU1, object->ScrollV1);
  if ((object->Flags & OBJECT_SCROLL_SECOND) != 0 && face->FrameIndex == object->ScrollFrame2)
    OffsetTriangleUV(list, object->ScrollU2, object->ScrollV2);
}

void DrawModelPart(int32_t threshold, ModelPart* part, WorldObject* object) {
  PrepareObjectMatrices(object);
  MarkUntransformed(part);
  const ModelFace* faces = part->Faces();
  for (uint32_t i = 0; i < part->FaceCount; ++i) EmitModelFaces(threshold, &faces[i], object);
}

// Turning towards the camera is for this draw only. The pose is put back so that later users of
// the object see its real orientation.
void DrawModelLod(int32_t threshold, ModelBlock* block, WorldObject* object) {
  const SavedPose pose = SavePose(object);
  FaceCameraAsBlockSays(block, object);
  ModelPart* part = FirstPart(block);
  for (uint32_t p = 0; p < block->PartCount; ++p, part = NextPart(part))
    if ((part->PartMask & object->PartMask) != 0) DrawModelPart(threshold, part, object);
  RestorePose(object, pose);
}

// Picks a coarser block as depth grows, within what the model has. With a LodDistance of 1000,
// depth 1000 gives block 0, 1001 to 2001 give block 1 and 2002 gives block 2, or block 1 again if
// the model has just two.
ModelBlock* ChooseModelLod(WorldObject* object, int32_t depth) {
  ModelResource* model = object->Model;
  if (model == nullptr || model->LodCount == 0) return nullptr;
  uint32_t index = 0;
  if (depth > SceneState.LodDistance && model->LodCount > 1) {
    index = 1;
    if (depth / 2 > SceneState.LodDistance && model->LodCount > 2) index = 2;
  }
  return GetModelLod(model, index);
}

// Culls and draws an object, then its attachments. Two radii are in play: object->Radius covers
// the whole tree, while the model's radius covers only the object's own mesh.
void RenderWorldObject(WorldObject* object) {
  if (object == nullptr) return;
  object->Flags &= ~uint32_t(OBJECT_DRAWN);
  const Vector3 d = FromEye(object);
  const int64_t r = object->Model != nullptr ? object->Model->Radius : 0;
  const int64_t extension = object->HeightExtension;
  bool drawOwn = object->Model != nullptr;
  for (const Vector3& plane : SceneState.FrustumPlanes) {
    const int64_t p = DotProduct28(&plane, &d);
    // Beyond a plane by more than the tree's radius, nothing attached can be visible either, so
    // the whole branch ends. The next test rules out only the object's own mesh and lets the
    // attachments be tried.
    if (p > int64_t(object->Radius) + extension) return;
    if (p > r + extension) drawOwn = false;
  }
  if (drawOwn) {
    const uint32_t dist = VectorLength3At(&d);
    // The culling test uses one view direction for the whole object, though the rays to its outer
    // points differ by an angle whose sine is at most r / dist. The threshold allows for that: r =
    // 1000 at distance 4000 gives a quarter, 0x04000000. With the eye inside the sphere it becomes
    // the full value.
    const int32_t threshold =
        dist == 0 || dist < r ? BACKFACE_THRESHOLD_ALL : int32_t((uint64_t(r) << 28) / dist);
    const Vector3 position = Position(object);
    Vector3 c;
    TransformPoint(&c, &position, &SceneState.ViewMatrix);
    // A centre at or before the near plane ends the branch, attachments included.
    if (c.z <= SceneState.NearDistance) return;
    // The whole sphere must lie past the near plane, because the vertices aren't clipped against
    // it. If it doesn't, only this mesh is skipped and the attachments are still visited.
    if (int64_t(c.z) - SceneState.NearDistance > r) {
      object->Flags |= OBJECT_DRAWN;
      // Fills the object light list that vertex shading reads, so it must come before the draw. An
      // attachment replaces the list with its own later, when this mesh is finished.
      CollectLightsForObject(uint32_t(r), &c);
      ModelBlock* block = ChooseModelLod(object, c.z);
      if (block != nullptr) DrawModelLod(threshold, block, object);
    }
  }
  ForEachAttachment(object, [](WorldObject* k) { RenderWorldObject(k); });
}

// Draws without frustum or depth culling, so the object is marked as drawn at once. The detail
// block comes from RoomLod and not from distance.
void RenderWorldObjectAlt(WorldObject* object) {
  if (object == nullptr) return;
  object->Flags |= OBJECT_DRAWN;
  ModelResource* model = object->Model;
  ModelBlock* block = GetModelLod(model, object->RoomLod);
  // A missing model also gives a null block, so the model is read only inside this branch.
  if (block != nullptr) {
    const int32_t* box = model->Box;
    const Vector3 middle{int32_t((int64_t(box[0]) + box[1]) / 2), int32_t((int64_t(box[2]) + box[3]) / 2),
                         int32_t((int64_t(box[4]) + box[5]) / 2)};
    Vector3 centre;
    TransformPoint(&centre, &middle, &SceneState.ViewMatrix);
    // Half the diagonal of the box: sides of 20, 40 and 40 give a diagonal of 60 and a radius of
    // 30.
    const uint32_t radius =
        VectorLength3(Sub32(box[1], box[0]), Sub32(box[3], box[2]), Sub32(box[5], box[4])) / 2;
    CollectLightsForObject(radius, &centre);
    DrawModelLodRoom(block, object);
  }
  ForEachAttachment(object, [](WorldObject* k) { RenderWorldObjectAlt(k); });
}

// Renders into a new one-frame image block, which the caller owns on success. Only the depth
// buffer binding is put back at the end; camera, viewport, light direction, scene colours, light
// count and draw list keep the icon's values, so a caller must set them again before drawing a
// normal view.
Result<GfxResource*> RenderObjectToImage(WorldObject* const* objects, uint32_t count, uint32_t width, uint32_t height,
                                         const IconCamera* camera, const IconLight* light, const IconColours* colours) {
  const uint64_t pixels = uint64_t(width) * height;
  // The two side limits, 524287 each, also keep the 64-bit pixel product from wrapping, so no size
  // can slip past the first test.
  if (pixels * 4 + ICON_PIXELS > UINT32_MAX || width > INT32_MAX / 4096 || height > INT32_MAX / 4096)
    return Failure(ERROR_OUT_OF_MEMORY);
  const uint32_t total = uint32_t(pixels * 4) + ICON_PIXELS;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(total);
  if (block.Failed()) return Status(block);
  auto* bytes = static_cast<uint8_t*>(block.value);
  // Zeroed pixels have alpha 0, so whatever no triangle covers stays transparent.
  std::memset(bytes, 0, total);
  WriteResourceHeader(bytes, TAG_GFX, total, 0);
  WriteU32(bytes + GFX_FRAME_COUNT, 1);
  WriteU32(bytes + GFX_PALETTE_COUNT, 0);
  WriteU32(bytes + GFX_FRAME_TABLE_OFFSET, ICON_FRAME_TABLE);
  const GfxFrame frame{int32_t(width), int32_t(height), GFX_PALETTE_ARGB, ICON_PIXELS, 0, 0, width, height};
  WriteRecord(bytes + ICON_FRAME_TABLE, sizeof(GfxFrame), frame);

  // The extra four bytes keep the request above zero even for an image with no pixels.
  const Result<void*> depth = KernelVectors.MemoryVectors.Allocate(uint32_t(pixels * 4) + 4);
  if (depth.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(block.value));
    return Status(depth);
  }
  auto* depthValues = static_cast<uint32_t*>(depth.value);
  for (uint64_t i = 0; i < pixels; ++i) depthValues[i] = DEPTH_CLEAR_VALUE;
  const DepthBufferBinding previous = SwapDepthBuffer({depthValues, width, height, DEPTH_CLEAR_VALUE});

  const int32_t w = int32_t(width), h = int32_t(height);
  SetSceneClipRect(0, 0, w, h);
  SetCamera(camera->x, camera->y, camera->z, camera->nearDistance, camera->yaw, camera->pitch, camera->zoom);
  SetViewport(0, 0, w, h);
  SetLightDirection({.elevation = light->elevation, .azimuth = light->azimuth});
  SetSceneColours(0, 0, 0, 0, colours->sun, colours->ambient, colours->sun, colours->ambient);
  // RenderWorldObject culls against these planes, so they are rebuilt after the camera and
  // viewport are set and before the first object.
  BuildFrustumPlanes();
  // Leaves no view lights, so those of the last frame don't shine on the icon.
  ViewLightCount = 0;
  PrimitiveList* list = ResetPrimitiveList();
  // Without a list the image stays blank, yet the call still succeeds.
  if (list != nullptr) {
    SetCurrentDrawList(list);
    for (uint32_t i = 0; i < count; ++i)
      if (objects[i] != nullptr) RenderWorldObject(objects[i]);
    SortDrawList(list, 0);
    DrawTriangleListToImage(list, reinterpret_cast<uint32_t*>(bytes + ICON_PIXELS), width, height);
  }
  // Unbind first, then free: the current binding points into the memory released on the next line.
  SwapDepthBuffer(previous);
  IgnoreFailure(KernelVectors.MemoryVectors.Free(depth.value));
  return reinterpret_cast<GfxResource*>(bytes);
}
