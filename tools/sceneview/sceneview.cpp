// sceneview: renders a described scene through the software rasterizer into a
// PNG file, for people and for checking the golden scenes by eye.
//   sceneview <mixed|terrain|battle|full|image> <width> <height> <16|32> <out.png>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/startup_services.h"
#include "scenes.h"

namespace {

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(rgb.data() + size_t(y) * width * 3));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr, "usage: sceneview <mixed|terrain|battle|full|image> <width> <height> <16|32> <out.png>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Usage();
  const std::string scene = argv[1];
  const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
  const long bits = std::strtol(argv[4], nullptr, 10);
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || (bits != 16 && bits != 32)) return Usage();
  if (!InitMemoryManagerSized(ARENA_SIZE)) return 1;
  scenes::MemoryDisplay display;
  if (!display.Open(uint32_t(width), uint32_t(height), uint32_t(bits))) return 1;
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  scenes::Textures textures;
  if (list.Failed() || !textures.Build()) return 1;
  const int32_t w = int32_t(width), h = int32_t(height);
  uint32_t count = 0;
  std::vector<uint8_t> rgb;
  if (scene == "image") {  // the off-screen image group: ARGB pixels with their alpha
    std::vector<uint32_t> image(size_t(w) * h, 0);
    ClearDepthBuffer();
    ResetPrimitiveList();
    scenes::FillMixed(list.value, textures, w, h);
    SortDrawList(list.value, 0);
    count = GetPrimitiveCount(list.value);
    DrawTriangleListToImage(list.value, image.data(), uint32_t(w), uint32_t(h));
    for (uint32_t p : image) {
      const uint32_t a = p >> 24;  // shown over grey
      for (int shift : {16, 8, 0}) rgb.push_back(uint8_t((((p >> shift) & 0xFF) * a + 0x60 * (255 - a)) / 255));
    }
  } else {
    const auto fill = [&](PrimitiveList* l) {
      if (scene == "mixed") scenes::FillMixed(l, textures, w, h);
      else if (scene == "terrain") scenes::FillTerrain(l, textures, w, h);
      else if (scene == "battle") scenes::FillBattle(l, textures, w, h, 15000);
      else scenes::FillFull(l, textures, w, h);
    };
    if (scene != "mixed" && scene != "terrain" && scene != "battle" && scene != "full") return Usage();
    count = display.Frame(list.value, fill);
    rgb = display.Rgb();
  }
  if (!WritePng(argv[5], uint32_t(w), uint32_t(h), rgb)) {
    std::fprintf(stderr, "sceneview: cannot write %s\n", argv[5]);
    return 1;
  }
  std::printf("%s: %u triangles, %ldx%ld, %ld bit\n", argv[5], count, width, height, bits);
  textures.Free();
  return 0;
}
