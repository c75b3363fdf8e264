// What every module does alike each simulation step around its kind's own
// operation (self-repair, recycling, the dying stages, research, the handing
// down of the destroyed flag), the per-frame animation walk, and the shared
// routines the kinds call: emitters, the idle animation, damage smoke and the
// module sounds.
#pragma once

#include <cstdint>

struct ModuleInstance;
struct WorldView;

void UpdateModuleTree(WorldView* view, ModuleInstance* module);
void AnimateModuleTree(WorldView* view, ModuleInstance* module);
void RunDyingEffects(WorldView* view, ModuleInstance* module);
void UpdateModuleCommon(WorldView* view, ModuleInstance* module);
void UpdateModuleIdle(WorldView* view, ModuleInstance* module);
void EmitDamageSmoke(WorldView* view, ModuleInstance* module);
void AnimateBuildingLoop(WorldView* view, ModuleInstance* module);
void PlayOneShotAtModule(ModuleInstance* module, WorldView* view);
void PlayOneShotAtModuleB(ModuleInstance* module, WorldView* view);
// The module sound rule for the sound id at a type offset: once, or looping this tick.
void PlayModuleSoundOnce(ModuleInstance* module, uint32_t offset, WorldView* view);
void LoopModuleSound(ModuleInstance* module, uint32_t offset, WorldView* view);
