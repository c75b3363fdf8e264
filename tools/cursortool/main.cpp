// Writes the sample cursor table "engine\mouse.dat": one 32-byte record per
// cursor shape, whose frames are those of the sample "engine\mouse.gfx".
//   cursortool OUT.dat
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/bytes.h"
#include "platform/mouse_input.h"

namespace {

struct Shape {
  int32_t hotspotX, hotspotY;
  int32_t first, last;                // normal animation
  int32_t firstPressed, lastPressed;  // while a button is held
};

// Frames of the sample set: 0 arrow, 1 arrow pressed, 2 move, 3 and 4 the
// diagonal resizes, 5 vertical, 6 horizontal, 7 to 10 wait, 11 jump offered,
// 12 drag item, 13 build, 14 build with Ctrl, 15 camera, 16 to 23 the camera
// actions of a drag, 24 to 31 the edge arrows clockwise from up, 32 to 46 the
// map view's unit, order, rally and placement shapes, 47 to 55 the map editor's tools.
constexpr Shape kArrow{1, 1, 0, 0, 1, 1};
constexpr Shape kMove{5, 5, 2, 2, 2, 2};
constexpr uint32_t kShapeCount = 0x37;  // up to the last edge-scroll shape, 0x36

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes(kShapeCount, kArrow);
  shapes[1] = kMove;
  shapes[2] = {5, 5, 3, 3, 3, 3};
  shapes[3] = {5, 5, 4, 4, 4, 4};
  shapes[4] = {3, 5, 5, 5, 5, 5};
  shapes[5] = {6, 3, 6, 6, 6, 6};
  shapes[6] = {5, 6, 7, 10, 7, 10};
  shapes[7] = {5, 5, 11, 11, 11, 11};
  shapes[8] = {4, 5, 12, 12, 12, 12};
  shapes[10] = {1, 1, 13, 13, 13, 13};
  shapes[12] = {1, 1, 14, 14, 14, 14};
  shapes[0x1b] = {6, 5, 15, 15, 15, 15};
  // Camera drags: yaw and zoom, pitch, yaw and pitch, zoom, turn, strafe, raise; then yaw alone.
  for (uint32_t shape = 0xe; shape <= 0x14; ++shape) {
    const int32_t frame = int32_t(16 + shape - 0xe);
    shapes[shape] = {6, 6, frame, frame, frame, frame};
  }
  shapes[0x25] = {6, 5, 23, 23, 23, 23};
  // The map view: unit under the cursor (own, other), move here, cannot go,
  // attack (enemy, friend), hotspots in the middle.
  const int32_t centred[6][2] = {{6, 6}, {6, 6}, {5, 9}, {6, 6}, {6, 6}, {6, 6}};
  for (uint32_t i = 0; i < 6; ++i) {
    const int32_t frame = int32_t(32 + i);
    shapes[0x15 + i] = {centred[i][0], centred[i][1], frame, frame, frame, frame};
  }
  // Rally points of category masks 1 to 7: the pole's foot; then the held item's fit.
  for (uint32_t mask = 1; mask <= 7; ++mask) {
    const int32_t frame = int32_t(37 + mask);
    shapes[0x25 + mask] = {2, 14, frame, frame, frame, frame};
  }
  shapes[0x2d] = {6, 5, 45, 45, 45, 45};
  shapes[0x2e] = {6, 5, 46, 46, 46, 46};
  // Edge arrows, hotspot at the tip.
  const int32_t tips[8][2] = {{5, 1}, {8, 1}, {8, 5}, {8, 8}, {5, 8}, {1, 8}, {1, 5}, {1, 1}};
  for (uint32_t d = 0; d < 8; ++d) {
    const int32_t frame = int32_t(24 + d);
    shapes[0x2f + d] = {tips[d][0], tips[d][1], frame, frame, frame, frame};
  }
  // The map editor's tools, hotspots in the middle.
  for (uint32_t shape = 0x1c; shape <= 0x24; ++shape) {
    const int32_t frame = int32_t(47 + shape - 0x1c);
    shapes[shape] = {5, 4, frame, frame, frame, frame};
  }
  return shapes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cursortool OUT.dat\n");
    return 2;
  }
  const std::vector<Shape> shapes = Shapes();
  std::vector<uint8_t> bytes(shapes.size() * sizeof(CursorShapeRecord));
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    uint8_t* r = bytes.data() + i * sizeof(CursorShapeRecord);
    const int32_t fields[8] = {s.hotspotX, s.hotspotY, s.first, s.last, s.firstPressed, s.lastPressed, s.first,
                               s.firstPressed};
    for (int f = 0; f < 8; ++f) WriteU32(r + f * 4, uint32_t(fields[f]));
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cursortool: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
