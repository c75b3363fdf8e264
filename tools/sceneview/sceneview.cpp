// sceneview: renders a described scene through the software rasterizer into a
// PNG file, for people and for checking the golden scenes by eye. With
// "direct3d" the scene goes through the display driver's Direct3D device (the
// host's stand-in) instead, at one of its display modes.
//   sceneview <mixed|terrain|battle|full|image> <width> <height> <16|32> <out.png> [direct3d]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/drivers/directdraw_driver.h"
#include "platform/error_vectors.h"
#include "host/ddraw.h"
#include "platform/memory_manager.h"
#include "platform/program_entry.h"
#include "platform/startup_services.h"
#include "scenes.h"

namespace {

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  return rgb.size() >= size_t(width) * height * 3 && host::WriteRgbPng(path, width, height, rgb.data());
}

int Usage() {
  std::fprintf(stderr,
               "usage: sceneview <mixed|terrain|battle|full|image> <width> <height> <16|32> <out.png> [direct3d]\n");
  return 2;
}

constexpr uint32_t DIRECT3D_DEVICE = 1;  // the host's Direct3D display, after the primary one

bool Report(const char* what, const Status& s) {
  std::fprintf(stderr, "sceneview: %s failed with error 0x%x\n", what, unsigned(s.error));
  return false;
}

// The display driver on the Direct3D device; the software rasterizer behind
// it as at start-up, for the passes that stay in software.
bool OpenDirect3D(uint32_t width, uint32_t height, uint32_t bits) {
  static int window = 0;  // the stand-in needs a window handle, never a real window
  MainWindow = reinterpret_cast<host::HWND>(&window);
  if (const Status s = ResolveStaticImports(); s.Failed()) return Report("the imports", s);
  if (const Status s = InitDisplayDriver(); s.Failed()) return Report("the display driver", s);
  if (DisplayDeviceCount <= DIRECT3D_DEVICE) return false;
  const Status mode = GraphicsVectors.SetVideoMode(width, height, bits, DIRECT3D_DEVICE);
  if (mode.Failed()) {
    std::string step;
    for (const char16_t* c = ErrorParameterTexts[0]; *c; ++c) step += char(*c);
    std::fprintf(stderr, "sceneview: the mode set failed with error 0x%x at step %s\n", unsigned(mode.error),
                 step.c_str());
    return false;
  }
  return CurrentDeviceClass() == DEVICE_KIND_DIRECT3D && InitSoftwareRasterizer().Ok();
}

template <class Fill>
uint32_t Direct3DFrame(PrimitiveList* list, Fill fill) {
  SceneVectors.BeginScene();
  SceneVectors.ClearViewport(0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
  ResetPrimitiveList();
  SetCurrentDrawList(list);
  fill(list);
  SortDrawList(list, 0);
  const uint32_t count = GetPrimitiveCount(list);
  SceneVectors.DrawTriangleList(list, 0, 0, int32_t(ScreenWidth), int32_t(ScreenHeight));
  SceneVectors.EndScene();
  return count;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return Usage();
  const bool direct3D = argc == 7;
  if (direct3D && std::string(argv[6]) != "direct3d") return Usage();
  const std::string scene = argv[1];
  const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
  const long bits = std::strtol(argv[4], nullptr, 10);
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || (bits != 16 && bits != 32)) return Usage();
  if (!InitMemoryManagerSized(ARENA_SIZE)) return 1;
  scenes::MemoryDisplay display;
  if (direct3D) {
    if (scene == "image") return Usage();  // an off-screen group: no device draws it
    if (!OpenDirect3D(uint32_t(width), uint32_t(height), uint32_t(bits))) {
      std::fprintf(stderr, "sceneview: cannot draw through Direct3D at %ldx%ld, %ld bit\n", width, height, bits);
      return 1;
    }
  } else if (!display.Open(uint32_t(width), uint32_t(height), uint32_t(bits))) {
    return 1;
  }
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
    if (direct3D) {
      count = Direct3DFrame(list.value, fill);
      rgb = scenes::BackBufferRgb();
    } else {
      count = display.Frame(list.value, fill);
      rgb = display.Rgb();
    }
  }
  if (rgb.size() != size_t(w) * h * 3) {  // the back buffer could not be read
    std::fprintf(stderr, "sceneview: no frame to write\n");
    return 1;
  }
  if (!WritePng(argv[5], uint32_t(w), uint32_t(h), rgb)) {
    std::fprintf(stderr, "sceneview: cannot write %s\n", argv[5]);
    return 1;
  }
  std::printf("%s: %u triangles, %ldx%ld, %ld bit\n", argv[5], count, width, height, bits);
  textures.Free();
  if (direct3D) {
    ShutdownSoftwareRasterizer();
    ShutdownDisplayDriver();
    FreeAllLibraries();
  }
  return 0;
}
