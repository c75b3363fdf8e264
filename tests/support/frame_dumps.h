// Runs the real game in virtual time with every presented frame written as a
// picture, and reads the pictures back in presentation order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "support/run_game.h"

namespace test_support {

struct ShownFrames {
  std::vector<host::PresentedFrame> frames;  // in presentation order
  host::PresentedFrame last;
};

// `options.workingFolder` is a folder the caller owns; the frames land in its
// "frames" folder: every `every`th frame, so long runs of costly frames stay short.
ShownFrames RunShowingFrames(GameOptions options, GameRun& run, unsigned every = 1);

// FNV-1a over the colour bytes: equal frames, equal hashes (for golden frames).
uint64_t FrameHash(const host::PresentedFrame& frame);

}  // namespace test_support
