// The fog shade of the local view from the visibility bytes: the fade table,
// the per-step fade, the immediate set, the periodic clear of the seen-now
// and radar bits, and hiding the revealed map. The shades are per machine.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "resources/field_map.h"

constexpr uint32_t FOG_SHADE_SEEN = 255;
constexpr uint32_t FOG_SHADE_EXPLORED = 135;
constexpr uint32_t FOG_FADE_STEP = 21;

// Row v, column s: shade s moved one step toward the target of byte v; null
// until BuildFogFadeTable.
extern const uint8_t* FogFadeTable;

// The shade a visibility byte leads to.
uint32_t FogShadeTarget(uint8_t visibility);

Status BuildFogFadeTable();
void FreeFogFadeTable();
void FadeTerrainFog(FieldMap* field, uint32_t player);
void SetTerrainFog(FieldMap* field, uint32_t player);
void ClearCurrentVisibility(FieldMap* field);
void HideMapForPlayer(FieldMap* field, uint32_t player);
