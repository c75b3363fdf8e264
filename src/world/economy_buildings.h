// The economy's buildings: the powered building that works (some only while
// researching), the power plant that raises its owner's power capacity, the
// storage that raises a resource's capacity and shows its fill on a gauge, and
// the extractor that marks its field vertex for the harvest. The harvest and
// the power allocation themselves are the player records' (economy step).
//
// Temporary units (previews, icons, test depots) change no player record and
// mark no vertex.
#pragma once

#include <cstdint>

struct ModuleType;
struct WorldView;
// Written "struct ModuleInstance": the program entry has a variable of that name.
struct ModuleInstance;

// The harvest word an extractor writes into its vertex.
constexpr uint32_t HARVEST_WORD_PLAYER_SHIFT = 13;
constexpr uint32_t HARVEST_WORD_RATE_SHIFT = 24;

void UpdatePoweredBuilding(WorldView* view, struct ModuleInstance* module);
void AnimatePoweredBuilding(WorldView* view, struct ModuleInstance* module);
void UpdateStorage(WorldView* view, struct ModuleInstance* module);
void UpdateExtractor(WorldView* view, struct ModuleInstance* module);
void ModuleKindInitPowerPlant(const ModuleType* type, struct ModuleInstance* module);
void ModuleKindDestroyPowerPlant(const ModuleType* type, struct ModuleInstance* module);
void ModuleKindInitStorage(const ModuleType* type, struct ModuleInstance* module);
void ModuleKindDestroyStorage(const ModuleType* type, struct ModuleInstance* module);
void ModuleKindInitExtractor(const ModuleType* type, struct ModuleInstance* module);
void ModuleKindDestroyExtractor(const ModuleType* type, struct ModuleInstance* module);

// The gauge height of a storage: empty + (full - empty) x stock / capacity;
// a capacity of 0 gives the empty height.
int32_t StorageGaugeHeight(int32_t empty, int32_t full, uint32_t stock, uint32_t capacity);

// Fills the columns of kinds 4, 14, 15 and 16.
void InstallEconomyBuildingRoutines();
