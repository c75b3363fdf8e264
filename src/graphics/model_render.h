// Drawing world objects: frustum and depth culling, the level of detail by
// camera depth, per-vertex transform, projection and lighting once per part
// draw, back-face and off-screen culling, and the faces with their colours,
// textures and scrolls appended to the current primitive list. A simpler
// variant draws the front end's room; RenderObjectToImage makes unit icons.
#pragma once

#include <cstdint>

#include "graphics/graphics_vectors.h"
#include "platform/fixed_math.h"
#include "platform/result.h"

struct WorldObject;
struct ModelBlock;
struct ModelPart;
struct ModelFace;
struct ModelVertex;

constexpr int32_t BACKFACE_THRESHOLD_ALL = 0x10000000;

extern Matrix34 ObjectCameraMatrix;
extern Vector3 ObjectViewDirection;
extern Vector3 ObjectSunDirection;

void RenderWorldObject(WorldObject* object);
void RenderWorldObjectAlt(WorldObject* object);
// The block drawn at camera depth `depth`; null when the model has none.
ModelBlock* ChooseModelLod(WorldObject* object, int32_t depth);
void DrawModelLod(int32_t threshold, ModelBlock* block, WorldObject* object);
void DrawModelPart(int32_t threshold, ModelPart* part, WorldObject* object);
void EmitModelFaces(int32_t threshold, const ModelFace* face, WorldObject* object);
void TransformAndLightVertex(WorldObject* object, const ModelFace* face, ModelVertex* vertex);
void PrepareObjectMatrices(const WorldObject* object);
int32_t FaceViewDot(const ModelFace* face);
void FaceCameraAboutUpAxis(WorldObject* object);
void FaceCameraFully(WorldObject* object);

// The camera block: eye x, y, z, near, yaw, pitch, zoom shift; the light
// block: azimuth, elevation; the colours: sun, ambient.
struct IconCamera {
  int32_t x, y, z, nearDistance, yaw, pitch, zoom;
};
struct IconLight {
  int32_t azimuth, elevation;
};
struct IconColours {
  uint32_t sun, ambient;
};
Result<GfxResource*> RenderObjectToImage(WorldObject* const* objects, uint32_t count, uint32_t width, uint32_t height,
                                         const IconCamera* camera, const IconLight* light, const IconColours* colours);
