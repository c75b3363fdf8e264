// The terrain pass of the world view: the lattice rows the camera sees, their
// ground and water vertices in camera and screen space (cached in the cells
// while camera and field stay unchanged), the shaded colours, and the ground,
// overlay and water triangles of every visible lattice triangle, with the
// terrain point under the cursor.
#pragma once

#include <cstdint>

#include "resources/field_map.h"

struct WorldView;

// The lattice columns of one row whose vertices are transformed this frame;
// an empty span has End 0.
struct TerrainRowSpan {
  int32_t First;
  int32_t End;
};

// Spans of the last RenderTerrain, one per field row (the buffer grows with
// the tallest field drawn).
struct TerrainSpanBuffer {
  TerrainRowSpan* Rows;
  uint32_t Capacity;
  uint32_t Count;
};
extern TerrainSpanBuffer TerrainRowSpans;

void RenderTerrain(FieldMap* field, WorldView* view);

// Steps of RenderTerrain, for tests and the benchmark.
// False when the span buffer cannot grow to the field's height.
bool ComputeTerrainRowSpans(const FieldMap* field);
void TransformTerrainVertex(FieldCell& cell);
void TransformTerrainWaterVertex(FieldCell& cell);
void EmitTerrainQuad(FieldMap* field, uint32_t column, uint32_t row, WorldView* view);

// Frees the span buffer (end of the run, tests).
void FreeTerrainRowSpans();
