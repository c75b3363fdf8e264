#include "support/frame_dumps.h"

#include <algorithm>
#include <filesystem>

namespace test_support {

ShownFrames RunShowingFrames(GameOptions options, GameRun& run, unsigned every) {
  const std::string frames = options.workingFolder + "/frames";
  std::filesystem::create_directories(frames);
  options.environment.insert_or_assign("VOSTRAK_HOST_FRAMES", frames);
  options.environment.insert_or_assign("VOSTRAK_HOST_FRAMES_EVERY", std::to_string(every));
  // Virtual time: the scripted input acts on the same frames however slowly a
  // loaded or instrumented machine runs the game; only the wall time grows.
  options.environment.insert_or_assign("VOSTRAK_HOST_VIRTUAL_TIME", std::string("1"));
  options.environment.insert_or_assign("VOSTRAK_HOST_FRAME_MS", std::string("40"));  // fewer frames to draw
  options.timeoutMs = std::max(options.timeoutMs, 180000);
  run = RunGame(options);

  ShownFrames shown;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames))
    if (entry.path().filename().string().rfind("frame-", 0) == 0) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    host::PresentedFrame frame;
    if (host::ReadPng(name, frame)) shown.frames.push_back(std::move(frame));
  }
  host::ReadPng(frames + "/last.png", shown.last);
  return shown;
}

uint64_t FrameHash(const host::PresentedFrame& frame) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : frame.rgb)
    for (int i = 0; i < 3; ++i) {
      h ^= (p >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  return h;
}

}  // namespace test_support
