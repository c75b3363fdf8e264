// The drawn video messages: pictures and sound.
#include <cmath>

#include "flmtool.h"
#include "platform/samples.h"

namespace flmtool {

namespace {

// 5 x 7 digits.
constexpr const char* DIGITS[10][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."},
};

// The colour of a message's field by its hundreds: alarms red, power amber,
// relations blue, everything else green.
uint32_t MessageField(uint32_t number) {
  // Integer division picks the group: 400 to 499 all give 4 and the amber field.
  switch (number / 100) {
    case 3: return 0xff902020u;
    case 4: return 0xff906010u;
    case 5: return 0xff203c90u;
    default: return 0xff206030u;
  }
}

}  // namespace

// Paints the field over the whole picture, then the digits and the bar on top. Nothing is kept
// between calls, so frames can be drawn in any order.
Picture DrawMessageFrame(uint32_t number, uint32_t frame, uint32_t frameCount) {
  constexpr uint32_t W = MESSAGE_WIDTH, H = MESSAGE_HEIGHT;
  // A digit is five cells wide and the sixth cell of ADVANCE is the gap, so digits start 36 pixels
  // apart.
  constexpr uint32_t CELL = 6, ADVANCE = 6 * CELL, TOP = 7, BAR_TOP = H - 16, BAR_BOTTOM = H - 8, BAR_LEFT = 8;
  static_assert(TOP + 7 * CELL < BAR_TOP, "the digits stand above the bar");
  constexpr uint32_t DIGIT_COLOUR = 0xfff0f0e0u, BAR_COLOUR = 0xffe0e040u;
  Picture picture{W, H, std::vector<uint32_t>(size_t(W) * H, MessageField(number))};
  // Three digits are shown whatever the number, so 42 appears as 042.
  const uint32_t digits[3] = {number / 100 % 10, number / 10 % 10, number % 10};
  // The gap after the last digit is left out of the width, which is 3 * 36 - 6 = 102 pixels, so
  // the digits stand centred.
  const uint32_t left = (W - (3 * ADVANCE - CELL)) / 2;
  for (uint32_t d = 0; d < 3; ++d)
    for (uint32_t row = 0; row < 7; ++row)
      for (uint32_t column = 0; column < 5; ++column) {
        if (DIGITS[digits[d]][row][column] != '#') continue;
        for (uint32_t y = 0; y < CELL; ++y)
          for (uint32_t x = 0; x < CELL; ++x)
            picture.argb[size_t(TOP + row * CELL + y) * W + left + d * ADVANCE + column * CELL + x] = DIGIT_COLOUR;
      }
  // The bar shows how far the film has played.
  const uint32_t filled = frameCount > 0 ? (W - 2 * BAR_LEFT) * (frame + 1) / frameCount : 0;
  // The width counts the current frame as played, so the last frame fills the bar. The second
  // limit on x stops the bar at its right margin should frame lie beyond frameCount.
  for (uint32_t y = BAR_TOP; y < BAR_BOTTOM; ++y)
    for (uint32_t x = BAR_LEFT; x < BAR_LEFT + filled && x < W - BAR_LEFT; ++x) picture.argb[size_t(y) * W + x] = BAR_COLOUR;
  return picture;
}

// The length follows from the film: 20 frames at 10 a second are two seconds of samples.
Mono GenerateMessageSound(uint32_t frames, uint32_t frameRate) {
  const size_t length = size_t(frames) * SAMPLE_FRAMES_PER_SECOND / frameRate;
  Mono samples(length);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < length; ++i) {
    const double t = double(i) / SAMPLE_FRAMES_PER_SECOND;
    const double inBeat = std::fmod(t, 0.5);
    // Each half second opens with a 0.12 second beep that fades in a straight line to zero, so it
    // stops without a click. 740 Hz makes 370 whole cycles in half a second, so each beep also
    // starts at a zero of the sine.
    const double v = inBeat < 0.12 ? std::sin(2 * pi * 740.0 * t) * (1.0 - inBeat / 0.12) : 0.0;
    // v stays within -1 to 1, so the result fits 16 bits without clamping.
    samples[i] = int16_t(std::lround(v * 9000.0));
  }
  return samples;
}

}  // namespace flmtool
