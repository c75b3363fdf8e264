/*
 * Draws a primitive list by turning each record into the three shared GlideVertices and bringing
 * the Glide state in line before the triangle is sent. GlideTextureSource, GlideCombineForm,
 * GlideBlendForm and GlideDepthWrite mirror what the library was last told. A state call must
 * update its mirror too, or later triangles skip a change they need. The display lock is held for
 * the whole list.
 */
#include "graphics/drivers/glide_triangles.h"

#include <algorithm>

#include "graphics/drivers/direct3d_textures.h"
#include "graphics/drivers/glide_textures.h"
#include "graphics/drivers/presentation.h"
#include "graphics/scene.h"

GlideVertex GlideVertices[3] = {};

namespace {

constexpr float FIXED_ONE = 4096.0f;       // 20.12
constexpr float DEPTH_NUMERATOR = 1073741824.0f;  // 2^30: depth = 2^30 / camera z, larger is nearer
// Camera z 0 has no finite depth; it is taken as nearest of all.
constexpr float NEAREST_DEPTH = DEPTH_NUMERATOR;

void SetCombine(uint32_t form) {
  if (form == GLIDE_COMBINE_TEXTURED) {
    // Textured: the texel is multiplied by the interpolated vertex colour, and likewise for alpha.
    // The untextured form below passes the vertex colour through alone.
    Glide.grColorCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, host::FXFALSE);
    Glide.grAlphaCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, host::FXFALSE);
  } else {
    Glide.grColorCombine(host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_ZERO,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_CONSTANT, host::FXFALSE);
    Glide.grAlphaCombine(host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_ZERO,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_CONSTANT, host::FXFALSE);
  }
  GlideCombineForm = form;
}

void SetBlend(uint32_t form) {
  switch (form) {
    case GLIDE_BLEND_ADDITIVE:
      Glide.grAlphaBlendFunction(host::GR_BLEND_ONE, host::GR_BLEND_ONE, host::GR_BLEND_ONE, host::GR_BLEND_ZERO);
      break;
    case GLIDE_BLEND_OPAQUE:
      Glide.grAlphaBlendFunction(host::GR_BLEND_ONE, host::GR_BLEND_ZERO, host::GR_BLEND_ONE, host::GR_BLEND_ZERO);
      break;
    // Catches GLIDE_BLEND_ALPHA and any other value: source and destination are mixed by the
    // source alpha.
    default:
      Glide.grAlphaBlendFunction(host::GR_BLEND_SRC_ALPHA, host::GR_BLEND_ONE_MINUS_SRC_ALPHA, host::GR_BLEND_ONE,
                                 host::GR_BLEND_ZERO);
      break;
  }
  GlideBlendForm = form;
}

// Changes the record itself as well as the vertices: a second pass over the same record would
// shift U and V again.
void FillVertices(TriangleRecord& record) {
  if (record.Texture != nullptr) {
    const uint32_t w = record.Texture->Log2Width, h = record.Texture->Log2Height;
    // Glide measures both coordinates on the scale of the longer side. For 256 x 64, w is 8 and h
    // is 6, so V is shifted right by 2 and U is left alone.
    const uint32_t m = std::max(w, h);
    for (TriangleVertex& v : record.Vertex) {
      v.U >>= (m - w);
      v.V >>= (m - h);
    }
  }
  for (int k = 0; k < 3; ++k) {
    TriangleVertex& v = record.Vertex[k];
    // Clamped as an integer; the limit is below 2^24, so the conversion to float that follows is
    // exact.
    v.ScreenX = std::clamp(v.ScreenX, -GLIDE_SCREEN_LIMIT, GLIDE_SCREEN_LIMIT);
    v.ScreenY = std::clamp(v.ScreenY, -GLIDE_SCREEN_LIMIT, GLIDE_SCREEN_LIMIT);
    GlideVertex& g = GlideVertices[k];
    g.X = float(v.ScreenX) / FIXED_ONE;
    g.Y = float(v.ScreenY) / FIXED_ONE;
    g.Colour = v.Colour;
    const float z = float(v.CameraZ);
    // Camera z 4096, which is 1.0, gives 262144. The zero test avoids a division by zero.
    g.Z = v.CameraZ == 0 ? NEAREST_DEPTH : DEPTH_NUMERATOR / z;
    // One is added to the depth, so Q is 1 at camera z 0 and 0.5 at 4096. S and T are multiplied
    // by Q for perspective: U of 100.0 at that depth gives S 50.
    g.Q = FIXED_ONE / (z + FIXED_ONE);
    g.S = float(v.U) * g.Q / FIXED_ONE;
    g.T = float(v.V) * g.Q / FIXED_ONE;
  }
}

void ChooseTexture(const TriangleRecord& record) {
  DriverTexture* texture = record.Texture != nullptr ? record.Texture->Driver : nullptr;
  if ((record.Flags & TRI_TEXTURED) != 0 && texture != nullptr) {
    // Placement can fail and leave the unit negative, hence the second test below.
    if (texture->GlideUnit < 0) MakeGlideTextureResident(texture);
    if (texture->GlideUnit < 0) {
      SetCombine(GLIDE_COMBINE_UNTEXTURED);  // always: the texture may have been given up just now
      return;
    }
    // Comparing pointers is enough, because placing a texture or releasing the selected one resets
    // GlideTextureSource.
    if (texture != GlideTextureSource) {
      host::GrTexInfo info = GlideTexInfo(texture);
      Glide.grTexSource(texture->GlideUnit, texture->GlideAddress, host::GR_MIPMAPLEVELMASK_BOTH, &info);
      GlideTextureSource = texture;
    }
    if (GlideCombineForm == GLIDE_COMBINE_UNTEXTURED) SetCombine(GLIDE_COMBINE_TEXTURED);
    return;
  }
  if (GlideCombineForm == GLIDE_COMBINE_TEXTURED) SetCombine(GLIDE_COMBINE_UNTEXTURED);
}

}  // namespace

uint32_t GlideBlendFormOf(uint32_t flags) {
  // Tested before the slot, so an overlay's slot bits have no effect.
  if (flags & TRI_OVERLAY) return GLIDE_BLEND_ALPHA;
  switch (flags & TRI_SLOT_MASK) {
    case TRI_SLOT_OPAQUE: return GLIDE_BLEND_OPAQUE;
    case TRI_SLOT_ADD: return GLIDE_BLEND_ADDITIVE;
    default: return GLIDE_BLEND_ALPHA;
  }
}

bool GlideDepthWriteOf(uint32_t flags) {
  if (flags & TRI_OVERLAY) return false;
  const uint32_t slot = flags & TRI_SLOT_MASK;
  // See-through triangles leave the depth buffer alone, so they do not hide what is drawn behind
  // them later.
  return slot != TRI_SLOT_ALPHA && slot != TRI_SLOT_ADD;
}

void DrawTrianglesGlide(int32_t, int32_t, int32_t, int32_t, PrimitiveList* list) {
  // When the lock is taken the list is dropped, not delayed.
  if (!TryTakeDisplayLock()) return;
  // After a suspend the library is not loaded: the list is not drawn.
  TriangleRecord* record = GlideOpen != 0 && list != nullptr ? FirstPrimitive(list) : nullptr;
  for (; record != nullptr; record = NextPrimitive(list)) {
    FillVertices(*record);
    ChooseTexture(*record);
    const uint32_t blend = GlideBlendFormOf(record->Flags);
    if (blend != GlideBlendForm) SetBlend(blend);
    const bool depthWrite = GlideDepthWriteOf(record->Flags);
    if (depthWrite != GlideDepthWrite) {
      Glide.grDepthMask(depthWrite ? host::FXTRUE : host::FXFALSE);
      GlideDepthWrite = depthWrite;
    }
    // The reverse order gives the triangle the opposite winding to the record's.
    Glide.grDrawTriangle(&GlideVertices[2], &GlideVertices[1], &GlideVertices[0]);
    ++SceneState.SceneTriangleCount;
  }
  ReleaseDisplayLock();
}
