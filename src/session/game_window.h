// The game window's per-tick upkeep: the statistics overlay's parameters and
// the lag report.
#pragma once

#include <cstdint>

struct WorldView;

constexpr uint32_t STATS_TICKS_PER_SECOND = 20;
constexpr uint32_t LAG_FRAME_RATE = 12;  // frames a second at or below which this machine reports lag
constexpr uint32_t LAG_REPORTED = 0x1;
constexpr uint32_t STEPS_PER_MINUTE = 1200;

extern uint32_t StatsCountdown;
extern uint32_t LagState;

// Parameters 0-13 of the overlay texts: once a second the frame rate and the
// renderer's counts per frame (and the lag report), every call the camera,
// the ground point under the cursor ("-" off the ground), free memory and play
// time. The view is the map view; null leaves its parameters alone.
void UpdateStatsOverlayTexts(const WorldView* view);
void ResetStatsOverlay();
