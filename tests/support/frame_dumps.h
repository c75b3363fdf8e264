// Runs the real game with every presented frame written as a picture, and
// reads the pictures back in presentation order.
#pragma once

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
// "frames" folder.
ShownFrames RunShowingFrames(GameOptions options, GameRun& run);

}  // namespace test_support
