// gfxtool: writes 'gfx' image sets and shows them.
//   gfxtool samples DIR                  the window graphics and cursors into DIR
//   gfxtool units DIR                    the unit graphics einheit0..9, A..E (.gfx, .pal) into DIR
//   gfxtool effects DIR                  the effect graphics effekt (.gfx, .pal) into DIR
//   gfxtool shots DIR                    the shot graphics schuss (.gfx, .pal) into DIR
//   gfxtool frompng OUT.gfx IN.png...    one ARGB frame per picture
//   gfxtool topng IN.gfx FRAME OUT.png   one frame at its logical size
//   gfxtool sheet IN.gfx OUT.png         every frame side by side on a checker board
//   gfxtool preview WIN.gfx OUT.png      a mock dialog drawn from the window pieces
//                                        through the system's own 2D routines
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas.h"
#include "graphics/blitters.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "recipes.h"

namespace {

using gfxtool::Canvas;

// Replaces an existing file but creates no directories. An open that fails puts the stream in its
// fail state, which the write leaves set, so the result is false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// False means the file could not be opened. An empty file still gives true with an empty vector,
// so judging the content is left to the caller.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The pictures are for a person to look at, and sizes in the files are not
// backed by data: a side above this (far beyond any screen the game draws on)
// or a sheet above this many pixels is refused, not allocated.
constexpr int64_t MAX_SIDE = 8192;
// 67,108,864 pixels, or 256 MiB at four bytes each. One frame of 8192 x 8192 reaches this number
// exactly and still passes, since the tests refuse only what is greater.
constexpr int64_t MAX_SHEET_PIXELS = int64_t(1) << 26;

// PNG in BGRA byte order, so each pixel reads as one little-endian ARGB dword.
bool ReadPng(const std::string& path, Canvas& out) {
  png_image image;
  // libpng's simplified interface wants the structure cleared and the version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // At this point only the header has been read, so an oversized picture is turned away before the
  // canvas for it is allocated.
  if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
    std::fprintf(stderr, "gfxtool: %s is %u x %u pixels, more than %lld a side\n", path.c_str(), image.width,
                 image.height, static_cast<long long>(MAX_SIDE));
    // A successful begin leaves reader state attached to the image, which has to be released when
    // leaving without the finishing call.
    png_image_free(&image);
    return false;
  }
  // The begin call filled in the file's own format. Overwriting it makes libpng convert grey,
  // palette or RGB pictures to four bytes per pixel, which is what the canvas buffer is sized for.
  image.format = PNG_FORMAT_BGRA;
  out = Canvas(int(image.width), int(image.height));
  // A row stride of 0 means rows packed without gaps, so Pixels must be W times H dwords in row
  // order.
  const bool ok = png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool WritePng(const std::string& path, const Canvas& canvas) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(canvas.W);
  image.height = uint32_t(canvas.H);
  image.format = PNG_FORMAT_BGRA;
  // The first 0 keeps libpng from converting to 8 bits, which this format already has; the second
  // is the packed row stride, as in ReadPng.
  return png_image_write_to_file(&image, path.c_str(), 0, canvas.Pixels.data(), 0, nullptr) != 0;
}

// The frame's logical rectangle with its stored pixels in place.
bool RenderFrame(const std::vector<uint8_t>& bytes, uint32_t frame, Canvas& out) {
  // The cast reads the file's bytes in place, so they must have passed LoadGfx first and must
  // outlive the view.
  const auto* gfx = reinterpret_cast<const GfxResource*>(bytes.data());
  FrameView view;
  // Negative sizes are refused here because the MAX_SIDE test below looks only at the upper end.
  if (!LookupFrame(gfx, frame, view) || view.Frame.Width < 0 || view.Frame.Height < 0) return false;
  if (view.Frame.Width > MAX_SIDE || view.Frame.Height > MAX_SIDE) {
    std::fprintf(stderr, "gfxtool: frame %u claims %d x %d pixels, more than %lld a side\n", frame,
                 view.Frame.Width, view.Frame.Height, static_cast<long long>(MAX_SIDE));
    return false;
  }
  out = Canvas(view.Frame.Width, view.Frame.Height);
  for (uint32_t j = 0; j < view.Frame.StoredHeight; ++j)
    for (uint32_t i = 0; i < view.Frame.StoredWidth; ++i) {
      // Widened before multiplying, so that a large stored rectangle cannot wrap the index at 32
      // bits.
      const size_t index = size_t(j) * view.Frame.StoredWidth + i;
      // The view has no palette for an ARGB frame. Then a pixel is a whole dword, hence the index
      // times four; otherwise it is one byte that selects a palette entry.
      const uint32_t argb = view.Palette ? PaletteArgb(view.Palette, view.Pixels[index])
                                         : ReadU32(view.Pixels + index * 4);
      // Stored pixels are shifted to their place in the logical frame. Pixels of the canvas
      // outside the stored rectangle are not touched here.
      out.Set(view.Frame.StoredX + int(i), view.Frame.StoredY + int(j), argb);
    }
  return true;
}

// Blends src over dst by the alpha of src and returns an opaque colour. With alpha 128, a channel
// of 200 over 100 gives (200 * 128 + 100 * 127) / 255 = 150.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0xff000000;
  for (int s = 0; s < 24; s += 8)
    out |= ((((src >> s) & 0xff) * a + ((dst >> s) & 0xff) * (255 - a)) / 255) << s;
  return out;
}

// Lays out first and paints second: the loop over the frames renders them and notes their places
// in at, and only when the final size is known is the sheet allocated. frames and at therefore
// have to grow in step. A set without frames gives a bare board of 8 x 14 pixels.
bool Sheet(const std::vector<uint8_t>& bytes, const std::string& path) {
  const uint32_t count = ReadU32(bytes.data() + GFX_FRAME_COUNT);
  std::vector<Canvas> frames;
  // Each frame is at most MAX_SIDE a side, so the sums stay far inside 64 bits.
  int64_t width = 8, height = 0, rowWidth = 4, rowHeight = 0, framePixels = 0;
  std::vector<std::pair<int, int>> at;
  for (uint32_t i = 0; i < count; ++i) {
    Canvas c(0, 0);
    if (!RenderFrame(bytes, i, c)) {
      std::fprintf(stderr, "gfxtool: frame %u cannot be shown\n", i);
      return false;
    }
    // A running total over all frames, because the scaled copies are all held until the sheet is
    // painted. Many frames that each pass MAX_SIDE could otherwise add up without limit.
    framePixels += int64_t(c.W) * c.H;
    if (framePixels > MAX_SHEET_PIXELS) {
      std::fprintf(stderr, "gfxtool: the frames up to %u hold more than %lld pixels, too many for a sheet\n", i,
                   static_cast<long long>(MAX_SHEET_PIXELS));
      return false;
    }
    // Frames of up to 32 x 32 are doubled to be easier to see; the division by scale below repeats
    // each source pixel.
    const int scale = c.W <= 32 && c.H <= 32 ? 2 : 1;
    Canvas scaled(c.W * scale, c.H * scale);
    for (int y = 0; y < scaled.H; ++y)
      for (int x = 0; x < scaled.W; ++x) scaled.Set(x, y, c.Get(x / scale, y / scale));
    // Starts a new row when the frame would pass column 1024. Doubled 32-pixel frames are 64 wide
    // and advance by 70, so 14 fit in a row. A frame wider than the limit is still placed, at the
    // start of a row.
    if (rowWidth + scaled.W + 4 > 1024) {
      height += rowHeight + 12;
      rowWidth = 4;
      rowHeight = 0;
    }
    // Tested before the position is stored, so that the coordinates narrowed to int below stay in
    // range. The width does not yet include this frame; the test after the loop covers the
    // finished sheet.
    if ((height + 10) * width > MAX_SHEET_PIXELS) {
      std::fprintf(stderr, "gfxtool: a sheet of the frames up to %u would be %lld x %lld pixels, too large\n", i,
                   static_cast<long long>(width), static_cast<long long>(height + 10));
      return false;
    }
    // The 10 pixels above each frame are the strip for its number, which is drawn 7 pixels above
    // the frame.
    at.emplace_back(int(rowWidth), int(height + 10));
    // Narrow frames count as 12 wide, so the numbers of neighbours start at least 18 pixels apart.
    rowWidth += std::max<int64_t>(scaled.W, 12) + 6;
    rowHeight = std::max<int64_t>(rowHeight, scaled.H);
    width = std::max(width, rowWidth);
    frames.push_back(scaled);
  }
  // Adds the last row, which no wrap has closed: its 10-pixel number strip, the tallest frame and
  // a margin of 4.
  height += rowHeight + 14;
  if (width * height > MAX_SHEET_PIXELS) {
    std::fprintf(stderr, "gfxtool: a sheet of %lld x %lld pixels is too large\n", static_cast<long long>(width),
                 static_cast<long long>(height));
    return false;
  }
  Canvas out{static_cast<int>(width), static_cast<int>(height)};
  for (int y = 0; y < out.H; ++y)
    for (int x = 0; x < out.W; ++x) out.Set(x, y, ((x / 4 + y / 4) & 1) ? 0xff707070 : 0xff909090);
  for (size_t i = 0; i < frames.size(); ++i) {
    gfxtool::DrawHex(out, at[i].first, at[i].second - 7, uint32_t(i), 2, 0xff000000);
    // Blending over what is already on the sheet lets the checker board show through transparent
    // pixels, so the board has to be painted first.
    for (int y = 0; y < frames[i].H; ++y)
      for (int x = 0; x < frames[i].W; ++x)
        out.Set(at[i].first + x, at[i].second + y, Over(frames[i].Get(x, y), out.Get(at[i].first + x, at[i].second + y)));
  }
  return WritePng(path, out);
}

// The window pieces composed as the window classes compose them.
class Preview {
 public:
  // Keeps both pointers without owning them, so the gfx bytes and the surface must outlive the
  // object.
  Preview(GfxResource* gfx, PixelSurface* surface) : gfx_(gfx), surface_(surface) {}

  ImageSize Size(uint32_t frame) const { return GraphicsVectors.GetImageSize(gfx_, frame).value; }
  void Draw(uint32_t frame, int x, int y) { GraphicsVectors.DrawImage(surface_, gfx_, frame, x, y, All()); }
  // The clip rectangle is the target area itself, so a piece that does not fit a whole number of
  // times is cut at the far edges.
  void Tile(uint32_t frame, int x0, int y0, int x1, int y1) {
    GraphicsVectors.TileImage(surface_, gfx_, frame, x0, y0, x1, y1, ClipRect{x0, y0, x1, y1});
  }
  // Eight pieces: four corners, then top, left, right and bottom edges.
  void FrameSet(uint32_t base, int x0, int y0, int x1, int y1) {
    // The bottom right corner stands for the size of all four, so a set needs corners of equal
    // size. If it were 4 x 4, the top edge of a frame from 20 to 460 would run from 24 to 456.
    const ImageSize c = Size(base + 3);
    Tile(base + 4, x0 + c.Width, y0, x1 - c.Width, y0 + c.Height);
    Tile(base + 7, x0 + c.Width, y1 - c.Height, x1 - c.Width, y1);
    Tile(base + 5, x0, y0 + c.Height, x0 + c.Width, y1 - c.Height);
    Tile(base + 6, x1 - c.Width, y0 + c.Height, x1, y1 - c.Height);
    Draw(base + 0, x0, y0);
    Draw(base + 1, x1 - c.Width, y0);
    Draw(base + 2, x0, y1 - c.Height);
    Draw(base + 3, x1 - c.Width, y1 - c.Height);
  }
  // The end pieces keep their own widths and only the middle is repeated between them. The bar's
  // height comes from the pieces, so the caller gives just one y.
  void Bar(uint32_t left, uint32_t mid, uint32_t right, int x0, int y, int x1) {
    const int lw = Size(left).Width, rw = Size(right).Width;
    Draw(left, x0, y);
    Tile(mid, x0 + lw, y, x1 - rw, y + Size(mid).Height);
    Draw(right, x1 - rw, y);
  }
  void Button(uint32_t base, int x0, int y0, int x1, int y1, uint32_t face) {
    // The face covers the whole rectangle and must come first, or it would paint over the edges.
    GraphicsVectors.FillRectBlend(surface_, face, x0, y0, x1, y1, All());
    FrameSet(base, x0, y0, x1, y1);
  }
  // RowLength serves as the width, counted in pixels; RenderPreview sizes its canvas by the same
  // rule.
  ClipRect All() const { return {0, 0, int32_t(surface_->RowLength), int32_t(surface_->Height)}; }

 private:
  GfxResource* gfx_;
  PixelSurface* surface_;
};

// The vector is not const because PrepareGfx and the drawing calls take a mutable GfxResource. The
// order matters: the memory manager and the pixel format are set up and the 32-bit routines
// installed before anything is prepared, allocated or drawn through GraphicsVectors.
bool RenderPreview(std::vector<uint8_t>& bytes, const std::string& path) {
  if (!InitMemoryManagerSized(0x1000000)) return false;
  // Red, green and blue in the places they have in an ARGB dword, so the finished surface can be
  // copied to the canvas without swapping channels.
  SetPixelChannelMasks(0xff0000, 0xff00, 0xff);
  if (InitPixelFormat(0, 0, 0, 0).Failed()) return false;
  InstallDrawingRoutines32();
  auto* gfx = reinterpret_cast<GfxResource*>(bytes.data());
  if (GraphicsVectors.PrepareGfx(gfx).Failed()) return false;
  Result<PixelSurface*> surface = GraphicsVectors.CreateSurface(480, 320, 4);
  if (surface.Failed()) return false;
  Preview p(gfx, surface.value);
  // Painted from back to front: each later piece covers the ones beneath it, so moving a call can
  // hide a piece.
  p.Tile(0x00, 0, 0, 480, 320);                    // screen background
  p.Tile(0x2c, 20, 20, 460, 300);                  // dialog inside
  p.FrameSet(0x10, 20, 20, 460, 300);              // dialog frame
  p.Bar(0x0a, 0x0c, 0x0e, 26, 26, 454);            // active title bar
  p.Draw(0x04, 418, 28);                           // maximise box
  p.Draw(0x01, 436, 28);                           // close box
  p.Bar(0x0b, 0x0d, 0x0f, 40, 56, 200);            // an inactive title bar
  p.Draw(0x02, 182, 58);
  // The first frame of each eight-piece set, as FrameSet expects: 0x4a stands for 0x4a to 0x51.
  const uint32_t buttons[6] = {0x4a, 0x52, 0x8c, 0x94, 0x9c, 0xa4};
  // Buttons 60 wide at steps of 68. The last runs from 380 to 440, inside the dialog's right edge
  // at 460.
  for (int i = 0; i < 6; ++i) p.Button(buttons[i], 40 + i * 68, 250, 100 + i * 68, 274, 0xff4a5a70);
  p.Bar(0x86, 0x87, 0x88, 328, 278, 372);          // focus bracket under a button
  // Frames 0x40 to 0x49, at x from 40 to 220.
  for (int i = 0; i < 10; ++i) p.Draw(0x40 + i, 40 + i * 20, 90);  // check boxes and radios
  p.Tile(0x2c, 40, 120, 200, 230);
  p.FrameSet(0x36, 40, 120, 200, 230);             // group box
  p.FrameSet(0x6a, 52, 136, 188, 156);             // edit field
  p.Tile(0x7a, 55, 139, 185, 153);
  p.Draw(0x8a, 60, 139);                           // caret
  p.Bar(0x7c, 0x7d, 0x7e, 52, 170, 188);           // progress bar, 60 % filled
  // Drawn on top of the empty bar, which runs from 52 to 188, so changing the filled share means
  // moving only the right end, 134.
  p.Bar(0x7f, 0x80, 0x81, 56, 170, 134);
  p.Bar(0xac, 0xad, 0xae, 52, 200, 188);           // slider
  p.Draw(0xaf, 100, 195);
  p.Tile(0x7b, 220, 90, 420, 230);                 // frame box with a list and a scroll bar
  p.FrameSet(0x72, 216, 86, 424, 234);
  p.Bar(0x83, 0x84, 0x85, 222, 110, 400);          // selection bar with focus
  p.Tile(0x82, 222, 130, 400, 146);                // without focus
  // The scroll bar stands in the column from 402 to 418: a button at each end, the track from 106
  // to 214 between them, then the thumb as a cap, a tiled body from 134 to 160 and a second cap.
  // The thumb has to follow the track, which would cover it.
  p.Draw(0x5e, 402, 90);
  p.Tile(0x61, 402, 106, 418, 214);
  p.Draw(0xc2, 402, 130);
  p.Tile(0x60, 402, 134, 418, 160);
  p.Draw(0xc3, 402, 160);
  p.Draw(0x5f, 402, 214);
  p.Bar(0xbc, 0xbd, 0xbe, 300, 60, 380);           // tooltip
  PixelSurface* s = surface.value;
  Canvas out(int(s->RowLength), int(s->Height));
  // The channel masks leave the top byte of a surface pixel unused, so alpha is set to opaque
  // here; otherwise the PNG could come out partly transparent.
  for (size_t i = 0; i < out.Pixels.size(); ++i) out.Pixels[i] = ReadU32(s->Pixels + i * 4) | 0xff000000u;
  return WritePng(path, out);
}

// Returns 2, so that a wrong command line can be told from a command that failed, which gives 1.
int Usage() {
  std::fprintf(stderr,
               "usage: gfxtool samples DIR | units DIR | panel SOURCE DIR | effects DIR | frontend DIR | credits SOURCE OUT.gfx | shots DIR | frompng OUT.gfx IN.png... | topng IN.gfx FRAME OUT.png |"
               " sheet IN.gfx OUT.png | preview WIN.gfx OUT.png\n");
  return 2;
}

// The gate for every command that reads a 'gfx': Sheet, RenderFrame and RenderPreview take counts
// and offsets straight from the bytes and rely on this layout check. The message is the same for a
// missing file and a bad one.
bool LoadGfx(const std::string& path, std::vector<uint8_t>& bytes) {
  if (!ReadFile(path, bytes) || ValidateGfxLayout(bytes.data(), uint32_t(bytes.size())).Failed()) {
    std::fprintf(stderr, "gfxtool: %s is not a readable 'gfx'\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Each command returns from its own branch. An unknown name, or a known one with the wrong number
// of arguments, falls through to Usage at the end.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "samples") {
    const std::string dir = argv[2];
    // The && chain stops at the first file that fails; files written before it stay in the
    // directory.
    const bool ok = WriteFile(dir + "/win.gfx", gfxwriter::WriteGfx(gfxtool::WindowGraphics())) &&
                    WriteFile(dir + "/winclass.gfx", gfxwriter::WriteGfx(gfxtool::WindowClassGraphics())) &&
                    WriteFile(dir + "/mouse.gfx", gfxwriter::WriteGfx(gfxtool::CursorGraphics()));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  if (command == "units") {
    const std::string dir = argv[2];
    bool ok = true;
    for (uint32_t c = 0; c < gfxtool::kUnitColourFileCount && ok; ++c) {
      // Digits for 0 to 9, then letters: 10 gives A and 14 gives E.
      const std::string base = dir + "/einheit" + char(c < 10 ? '0' + c : 'A' + c - 10);
      ok = WriteFile(base + ".gfx", gfxwriter::WriteGfx(gfxtool::UnitGraphics(c))) &&
           WriteFile(base + ".pal", gfxwriter::WritePal(gfxtool::UnitFaceColours(c)));
    }
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  if (command == "effects") {
    const std::string base = std::string(argv[2]) + "/effekt";
    const bool ok = WriteFile(base + ".gfx", gfxwriter::WriteGfx(gfxtool::EffectGraphics())) &&
                    WriteFile(base + ".pal", gfxwriter::WritePal(gfxtool::EffectFaceColours()));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s\n", argv[2]);
    return ok ? 0 : 1;
  }
  if (command == "panel" && argc >= 4) {
    const std::string source = argv[2], dir = argv[3];
    // Checked once up front, because the graphics functions below hand back only an image set and
    // a failed write is reported as a fault of the target directory.
    if (!gfxtool::PanelSourceReadable(source)) {
      std::fprintf(stderr, "gfxtool: %s is not a panel source\n", source.c_str());
      return 1;
    }
    bool ok = true;
    // Writes the numbered pairs panel0 and diagram0 to panel2 and diagram2, and ends the loop
    // early once a write fails.
    for (uint32_t n = 0; n < 3 && ok; ++n)
      ok = WriteFile(dir + "/panel" + std::to_string(n) + ".gfx", gfxwriter::WriteGfx(gfxtool::PanelGraphics(source, n))) &&
           WriteFile(dir + "/diagram" + std::to_string(n) + ".gfx",
                     gfxwriter::WriteGfx(gfxtool::DiagramGraphics(source, n)));
    ok = ok && WriteFile(dir + "/tech.gfx", gfxwriter::WriteGfx(gfxtool::TechGraphics(source))) &&
         WriteFile(dir + "/window.gfx", gfxwriter::WriteGfx(gfxtool::WindowImageGraphics(source)));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  if (command == "frontend") {
    const std::string dir = argv[2];
    // The subdirectories panel and texturen must already exist under DIR, since WriteFile does not
    // create them.
    const bool ok = WriteFile(dir + "/panel/menue.gfx", gfxwriter::WriteGfx(gfxtool::MenuGraphics())) &&
                    WriteFile(dir + "/panel/stat.gfx", gfxwriter::WriteGfx(gfxtool::StatPanelGraphics())) &&
                    WriteFile(dir + "/texturen/zentrale.gfx", gfxwriter::WriteGfx(gfxtool::RoomTextures())) &&
                    WriteFile(dir + "/texturen/zentrale.pal", gfxwriter::WritePal(gfxtool::RoomFaceColours()));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s/panel and %s/texturen\n", dir.c_str(), dir.c_str());
    return ok ? 0 : 1;
  }
  if (command == "credits" && argc >= 4) {
    gfxwriter::ImageSet set;
    if (!gfxtool::CreditsGraphics(argv[2], set)) return 1;
    const bool ok = WriteFile(argv[3], gfxwriter::WriteGfx(set));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write %s\n", argv[3]);
    return ok ? 0 : 1;
  }
  if (command == "shots") {
    const std::string base = std::string(argv[2]) + "/schuss";
    const bool ok = WriteFile(base + ".gfx", gfxwriter::WriteGfx(gfxtool::ShotGraphics())) &&
                    WriteFile(base + ".pal", gfxwriter::WritePal(gfxtool::ShotFaceColours()));
    if (!ok) std::fprintf(stderr, "gfxtool: cannot write into %s\n", argv[2]);
    return ok ? 0 : 1;
  }
  if (command == "frompng" && argc >= 4) {
    gfxwriter::ImageSet set;
    // Frame numbers follow the order of the arguments. The output is written only after every
    // picture has been read, so a bad one leaves an existing OUT.gfx as it was.
    for (int i = 3; i < argc; ++i) {
      Canvas c(0, 0);
      if (!ReadPng(argv[i], c)) {
        std::fprintf(stderr, "gfxtool: cannot read %s\n", argv[i]);
        return 1;
      }
      set.Frames.push_back(c.ToFrame());
    }
    return WriteFile(argv[2], gfxwriter::WriteGfx(set)) ? 0 : 1;
  }
  if (command == "topng" && argc == 5) {
    std::vector<uint8_t> bytes;
    Canvas c(0, 0);
    if (!LoadGfx(argv[2], bytes)) return 1;
    // Base 0 lets the number be given in decimal or hex, as the sheet labels show it: 44 and 0x2c
    // name the same frame. A leading zero means octal. The message below also appears when the PNG
    // cannot be written.
    if (!RenderFrame(bytes, uint32_t(std::strtoul(argv[3], nullptr, 0)), c) || !WritePng(argv[4], c)) {
      std::fprintf(stderr, "gfxtool: no frame %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "sheet" && argc == 4) {
    std::vector<uint8_t> bytes;
    if (!LoadGfx(argv[2], bytes)) return 1;
    return Sheet(bytes, argv[3]) ? 0 : 1;
  }
  if (command == "preview" && argc == 4) {
    std::vector<uint8_t> bytes;
    if (!LoadGfx(argv[2], bytes)) return 1;
    return RenderPreview(bytes, argv[3]) ? 0 : 1;
  }
  return Usage();
}
