// The 3D scene through a Direct3D device: the four scene routines decide per
// call by the current device's kind; for Direct3D each triangle record sets
// the render states of its filler slot (through a cache), is converted into
// transformed and lit vertices and drawn as a fan.
#pragma once

#include <cstdint>

#include "graphics/primitive_list.h"
#include "host/d3d.h"
#include "platform/result.h"

constexpr uint32_t ERROR_DIRECT3D_STATE = 0x1d;
constexpr uint32_t DIRECT3D_NO_TEXTURE_HANDLE = 0xffffffffu;  // none remembered

struct Direct3DStateCacheBlock {
  uint32_t Filter;
  uint32_t Perspective;
  uint32_t Antialias;
  uint32_t DepthWrite;
  uint32_t BlendEnable;
  uint32_t SourceBlend;
  uint32_t DestinationBlend;
  uint32_t TextureHandle;
};
extern Direct3DStateCacheBlock Direct3DStateCache;

struct Direct3DBlendPreset {
  uint32_t SourceBlend, DestinationBlend, BlendEnable, DepthWrite;
};
enum : uint32_t {
  PRESET_OPAQUE, PRESET_ALPHA_DEPTH, PRESET_ALPHA, PRESET_VERTEX_ALPHA, PRESET_ADDITIVE, PRESET_COUNT
};
extern const Direct3DBlendPreset Direct3DBlendPresets[PRESET_COUNT];

using Direct3DStateRoutine = void (*)(TriangleRecord* record);
extern const Direct3DStateRoutine Direct3DStateTable[64];

extern host::D3DTLVERTEX Direct3DVertices[4];
extern uint32_t FanVertexCount;
struct ViewportRect {
  int32_t X1, Y1, X2, Y2;
};
extern ViewportRect LastViewportRect;

void ClearViewport3D(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawTriangles3D(PrimitiveList* list, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// False when the scene cannot begin.
bool BeginScene3D();
void BeginScene3DSlot();  // the scene slot's form (its result unused by the frame)
void EndScene3D();
// The scene slots of a Direct3D device.
void InstallDirect3DSceneVectors();

void Direct3DUntexturedOpaque(TriangleRecord* record);
void Direct3DUntexturedAlpha(TriangleRecord* record);
void Direct3DUntexturedVertexAlpha(TriangleRecord* record);
void Direct3DUntexturedAdd(TriangleRecord* record);
void Direct3DTexturedOpaque(TriangleRecord* record);
void Direct3DTexturedAlphaDepth(TriangleRecord* record);
void Direct3DTexturedAlpha(TriangleRecord* record);
void Direct3DTexturedVertexAlpha(TriangleRecord* record);
void Direct3DTexturedAdd(TriangleRecord* record);

Status SetAntialias3D(uint32_t value);
Status SetTextureFilter3D(uint32_t value);
Status SetTexturePerspective3D(uint32_t value);

// The modulation of one 8-bit channel by another.
uint32_t ModulateChannel(uint32_t a, uint32_t b);

// For tests: the cache and the viewport back to their start.
void ResetDirect3DScene();
