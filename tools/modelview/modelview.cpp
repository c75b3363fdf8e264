// modelview: renders the sample models through the model, light and shadow
// code and the software rasterizer into PNG files.
//   modelview scene <width> <height> <16|32> <out.png> <model-folder> [noshadow]
//   modelview icons <size> <out-folder> <model-folder>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/ddraw.h"
#include "model_scene.h"
#include "platform/memory_manager.h"
#include "platform/startup_services.h"

namespace {

// Runs one of two modes and returns 0 on success, 1 on failure and 2 for wrong arguments. Scene
// draws the demonstration world into a memory display and saves it as one PNG, while Icons renders
// each sample model alone into an image resource and saves one PNG per model. Both print a hash of
// the rendered pixels, so runs can be compared without opening the pictures. main sets up the
// memory manager and terrain queries before either mode starts, and pictures pass through
// WritePng, which refuses a buffer too short for the stated size.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  return rgb.size() >= size_t(width) * height * 3 && host::WriteRgbPng(path, width, height, rgb.data());
}

int Usage() {
  std::fprintf(stderr,
               "usage: modelview scene <width> <height> <16|32> <out.png> <model-folder> [noshadow]\n"
               "       modelview icons <size> <out-folder> <model-folder>\n");
  return 2;
}

int Scene(int argc, char** argv) {
  if (argc != 7 && argc != 8) return Usage();
  const long width = std::strtol(argv[2], nullptr, 10), height = std::strtol(argv[3], nullptr, 10);
  const long bits = std::strtol(argv[4], nullptr, 10);
  // strtol gives 0 for text that is not a number, so such arguments fail these range tests too.
  if (width < 16 || height < 16 || width > 4096 || height > 4096 || (bits != 16 && bits != 32)) return Usage();
  scenes::MemoryDisplay display;
  if (!display.Open(uint32_t(width), uint32_t(height), uint32_t(bits))) return 1;
  const Result<PrimitiveList*> list = CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY);
  if (list.Failed() || CreateShadowTextureFromSettings().Failed()) return 1;
  modelscene::Demo demo;
  if (!demo.Build(argv[6])) {
    std::fprintf(stderr, "modelview: cannot build the models of %s\n", argv[6]);
    return 1;
  }
  // Seven arguments mean shadows on. An eighth turns them off by being there; its text is not
  // compared.
  const uint32_t count = demo.Render(display, list.value, argc == 7);
  if (!WritePng(argv[5], uint32_t(width), uint32_t(height), display.Rgb())) return 1;
  // The hash covers the display's own bytes, not the PNG, so it depends on the chosen 16 or 32
  // bits.
  std::printf("%s: %u triangles, hash %016llx\n", argv[5], count,
              static_cast<unsigned long long>(scenes::HashBytes(display.pixels.data(), display.pixels.size())));
  FreeShadowTexture();
  return 0;
}

int Icons(int argc, char** argv) {
  if (argc != 5) return Usage();
  const long size = std::strtol(argv[2], nullptr, 10);
  if (size < 8 || size > 1024) return Usage();
  scenes::MemoryDisplay display;
  if (!display.Open(uint32_t(size), uint32_t(size), 32)) return 1;
  if (CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY).Failed()) return 1;
  modelscene::Models models;
  for (const char* name : modelscene::SAMPLE_MODELS) {
    ModelResource* model = models.AddFile(std::string(argv[4]) + "/" + name + ".txt");
    if (model == nullptr) return 1;
    modelscene::Objects objects(1);
    // A pool of one is enough and its first Add cannot fail. The radius must be computed before
    // the camera, which is fitted to it.
    WorldObject* o = objects.Add(model, 0, 0, 0, 0);
    UpdateObjectTransform(o);
    ComputeObjectRadius(o);
    const IconCamera camera = modelscene::IconCameraFor(o->Radius);
    const IconLight light{0x2800, -0x2400};
    const IconColours colours{0xFFE8E0D0, 0x00607080};
    const Result<GfxResource*> image =
        SceneVectors.RenderObjectToImage(&o, 1, uint32_t(size), uint32_t(size), &camera, &light, &colours);
    if (image.Failed()) return 1;
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(GfxBytes(image.value) + 0x220);
    std::vector<uint8_t> rgb;
    for (long i = 0; i < size * size; ++i) {
      const uint32_t p = pixels[i], a = p >> 24;  // shown over grey
      // Blends by alpha and appends red, green and blue in that order. A channel of 200 with alpha
      // 128 gives (200 * 128 + 96 * 127) / 255 = 148; alpha 0 leaves plain grey.
      for (int shift : {16, 8, 0}) rgb.push_back(uint8_t((((p >> shift) & 0xFF) * a + 0x60 * (255 - a)) / 255));
    }
    const std::string path = std::string(argv[3]) + "/" + name + ".png";
    std::printf("%s: hash %016llx\n", path.c_str(),
                static_cast<unsigned long long>(scenes::HashBytes(pixels, size_t(size * size) * 4)));
    // Freed after the hash, since `pixels` points into this image. The PNG is written from the
    // separate rgb copy.
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image.value));
    if (!WritePng(path, uint32_t(size), uint32_t(size), rgb)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Comes first because the modes allocate and free through the memory manager. The terrain
  // queries follow, as SetUpFrame asks for the ground height.
  if (!InitMemoryManagerSized(ARENA_SIZE)) return 1;
  InstallTerrainQueries();
  const std::string mode = argv[1];
  if (mode == "scene") return Scene(argc, argv);
  if (mode == "icons") return Icons(argc, argv);
  return Usage();
}
