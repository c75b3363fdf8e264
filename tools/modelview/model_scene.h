// A small world for the model renderer: a flat or sloped test field drawn as
// shaded ground, sample models registered from their descriptions, objects
// with attachments, the frame's passes (terrain, shadows, objects) and unit
// icons. Shared by the viewer, the golden tests and the benchmark
// (header-only).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../modeltool/model_writer.h"
#include "../sceneview/scenes.h"
#include "graphics/lights.h"
#include "graphics/model_render.h"
#include "graphics/models.h"
#include "graphics/shadows.h"
#include "shared/world_object.h"
#include "world/terrain_queries.h"

namespace modelscene {

// A field of width x height lattice cells with border cells around it; the
// ground rises by `slope` units per 4096 units of world x.
inline std::vector<uint8_t> MakeField(uint32_t width, uint32_t height, int32_t slope) {
  // The map header and its cells share one zeroed buffer, so fields not set below are 0. The
  // returned vector owns the map, and pointers to it last as long as that buffer.
  std::vector<uint8_t> bytes(sizeof(FieldMap) + size_t(width) * height * sizeof(FieldCell), 0);
  auto* field = reinterpret_cast<FieldMap*>(bytes.data());
  field->Tag = TAG_FLD;
  field->TotalSize = uint32_t(bytes.size());
  field->Version = FIELD_VERSION;
  field->Width = width;
  field->Height = height;
  // The ground runs along (4096, 0, slope), and (-slope, 0, 4096) is at right angles to it, so one
  // normal serves all cells.
  const VectorAngles normal = VectorToAngles(-slope, 0, 4096);
  FieldCell* cells = FieldCells(field);
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) {
      FieldCell& cell = cells[r * width + c];
      // Each row is shifted sideways against the one before it, so world x depends on both column
      // and row. Rows run towards negative y.
      cell.WorldX = int32_t(c) * FIELD_COLUMN_STEP + int32_t(r) * FIELD_ROW_SHIFT;
      cell.WorldY = -int32_t(r) * FIELD_ROW_STEP;
      // The product is taken in 64 bits to avoid overflow before the division by 4096: x = 8192
      // with slope 1024 gives 2048.
      cell.GroundHeight = int32_t((int64_t(cell.WorldX) * slope) >> 12);
      cell.WaterDepth = -0x100;
      cell.GroundNormal = (uint32_t(normal.elevation) << 16) | uint32_t(normal.azimuth);
      cell.TintColour = 0xFFFFFFFF;
      // The tests are independent, so a corner cell carries both a column flag and a row flag.
      if (c == 0) cell.Flags |= CELL_BORDER_FIRST_COLUMN;
      if (r == 0) cell.Flags |= CELL_BORDER_FIRST_ROW;
      if (c + 1 == width) cell.Flags |= CELL_BORDER_LAST_COLUMN;
      if (r + 1 == height) cell.Flags |= CELL_BORDER_LAST_ROW;
    }
  return bytes;
}

// The cell must lie inside the field; c and r are not checked here.
inline Vector3 CellPosition(const FieldMap* field, uint32_t c, uint32_t r) {
  const FieldCell& cell = FieldCells(field)[r * field->Width + c];
  return {cell.WorldX, cell.WorldY, cell.GroundHeight};
}

// The ground of the field as opaque triangles, lit by the sun's slope alone.
inline void EmitGround(PrimitiveList* list, const FieldMap* field) {
  const uint32_t w = field->Width, h = field->Height;
  // Lattice points are shared by up to six triangles, so they are transformed once and then looked
  // up. The view matrix must be set first, which SetUpFrame does through SetCamera.
  std::vector<Vector3> camera(size_t(w) * h);
  std::vector<ScreenPoint> screen(size_t(w) * h);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      const Vector3 p = CellPosition(field, c, r);
      TransformPoint(&camera[r * w + c], &p, &SceneState.ViewMatrix);
      screen[r * w + c] = ProjectPoint(&camera[r * w + c]);
    }
  // Writing r + 1 < h instead of r < h - 1 keeps an empty field from wrapping around to a huge
  // unsigned limit.
  for (uint32_t r = 0; r + 1 < h; ++r)
    for (uint32_t c = 0; c + 1 < w; ++c) {
      const uint32_t quads[2][3] = {{r * w + c, r * w + c + 1, (r + 1) * w + c},
                                    {r * w + c + 1, (r + 1) * w + c + 1, (r + 1) * w + c}};
      for (const auto& q : quads) {
        bool visible = true;
        // A triangle with any corner at or before the near distance is dropped whole, not clipped,
        // so projected positions of points behind the camera are not used.
        for (uint32_t k : q) visible = visible && camera[k].z > SceneState.NearDistance;
        if (!visible) continue;
        TriangleRecord* record = ReservePrimitive(list);
        // A full list ends the ground early; the triangles already reserved stay in it.
        if (record == nullptr) return;
        std::memset(record, 0, sizeof(*record));
        // Two fixed colours alternate by the parity of column plus row, giving a checkered ground
        // that makes the cells visible.
        const uint32_t shade = ((c + r) & 1) != 0 ? 0xFF5C7A44u : 0xFF587440u;
        for (int k = 0; k < 3; ++k) {
          TriangleVertex& v = record->Vertex[k];
          v.ScreenX = screen[q[k]].x;
          v.ScreenY = screen[q[k]].y;
          v.CameraX = camera[q[k]].x;
          v.CameraY = camera[q[k]].y;
          v.CameraZ = uint32_t(camera[q[k]].z) & 0xFFFFFF;
          v.Colour = shade;
        }
        record->Colour = 0xFFFFFFFF;
        record->Flags = TRI_SLOT_OPAQUE;
      }
    }
}

// The sample models, written from their descriptions into aligned blocks
// and registered.
struct Models {
  // Growing the outer vector moves the inner ones but leaves their storage in place, so the model
  // pointers stay valid. They last as long as this struct.
  std::vector<std::vector<uint64_t>> blocks;  // uint64_t keeps the records aligned
  std::vector<ModelResource*> models;

  ModelResource* Add(const std::vector<uint8_t>& bytes) {
    // Rounds up to whole 8-byte words, so 13 bytes take 2 words. Registration below still gets the
    // exact byte count.
    blocks.emplace_back((bytes.size() + 7) / 8);
    std::memcpy(blocks.back().data(), bytes.data(), bytes.size());
    auto* model = reinterpret_cast<ModelResource*>(blocks.back().data());
    if (RegisterModelResource(model, uint32_t(bytes.size())).Failed()) return nullptr;
    models.push_back(model);
    return model;
  }
  // Parsing and registration failures both come back as nullptr; the parser's error text is
  // dropped.
  ModelResource* AddText(const std::string& text) {
    modelwriter::Model description;
    std::string error;
    if (!modelwriter::ParseText(text, description, error)) return nullptr;
    return Add(modelwriter::Write(description));
  }
  ModelResource* AddFile(const std::string& path) {
    // Binary mode leaves line ends as they are, and the parser turns CR into a space.
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return AddText(text.str());
  }
};

inline const char* const SAMPLE_MODELS[] = {"panzer", "panzerturm", "buggy", "buggygun", "fabrik",
                                            "turm",   "baum",       "fels",  "schuss",   "blitz"};

// Objects in a fixed pool so that attachments can point at each other.
struct Objects {
  // Must not be resized after Add has handed out pointers, since parents, children and the root
  // list hold them.
  std::vector<WorldObject> pool;
  explicit Objects(size_t capacity) : pool(capacity) {}
  size_t used = 0;

  WorldObject* Add(ModelResource* model, int32_t x, int32_t y, int32_t z, int32_t yaw) {
    // A full pool gives nullptr. Objects are not handed back, so the capacity limits the total
    // number ever added.
    if (used == pool.size()) return nullptr;
    WorldObject* o = &pool[used++];
    std::memset(o, 0, sizeof(*o));
    o->Model = model;
    o->PartMask = 0xFFFFFFFF;
    o->Colour = 0xFFFFFFFF;
    o->Yaw = yaw;
    o->UpElevation = ANGLE_QUARTER;
    o->Scale = 0x1000;
    o->Flags = OBJECT_CASTS_SHADOW;
    o->Transform.t[0] = x;
    o->Transform.t[1] = y;
    o->Transform.t[2] = z;
    return o;
  }
  // Hangs `child` on `parent` at the parent model's point (group, index).
  bool Attach(WorldObject* parent, WorldObject* child, uint32_t group, uint32_t index) {
    const ModelPointResult point = FindModelPoint(group, index, parent->Model);
    // Both conditions are tested before anything is linked, so a failed call leaves parent and
    // child unchanged.
    if (!point.found || parent->AttachmentCount == WORLD_OBJECT_ATTACHMENT_SLOTS) return false;
    parent->Attachments[parent->AttachmentCount++] = child;
    child->Parent = parent;
    child->AttachmentOffset = point.point;
    child->LocalUpElevation = ANGLE_QUARTER;
    return true;
  }
};

struct View {
  int32_t centreX, centreY, distance, yaw, pitch;
};

inline void SetUpFrame(const View& v, const FieldMap* field, int32_t width, int32_t height, WorldView& world) {
  const int32_t ground = GetGroundHeightAt(field, v.centreX, v.centreY).height;
  // This vector leads from the camera to the point looked at, so subtracting it puts the camera
  // `distance` units away from the ground at the view's centre.
  const Vector3 back = AnglesToVector(v.pitch, v.yaw, v.distance);
  SetSceneClipRect(0, 0, width, height);
  // 0x400 and 3 match what IconCameraFor gives for k = 10: 1 << 10 and 13 - 10.
  SetCamera(v.centreX - back.x, v.centreY - back.y, ground - back.z, 0x400, v.yaw, v.pitch, 3);
  SetViewport(0, 0, width, height);
  SetLightDirection({.elevation = world.SunElevation, .azimuth = world.SunAzimuth});
  SetSceneColours(0, 0, 0, 0, 0xFFE8E0D0, 0x00607080, 0xFFE8E0D0, 0x00607080);
  // Frustum planes and frame lights come last, after the camera, viewport and light direction of
  // this frame have been set.
  BuildFrustumPlanes();
  PrepareFrameLights();
}

// One frame of the world: terrain, shadows, objects, each pass sorted and
// drawn into the display, depth shared between them.
inline uint32_t RenderFrame(scenes::MemoryDisplay& display, PrimitiveList* list, WorldView& world,
                            const std::vector<WorldObject*>& roots, bool shadows) {
  std::fill(display.pixels.begin(), display.pixels.end(), 0);
  // Cleared once per frame and not per pass, so that shadows and objects are tested against the
  // ground drawn before them.
  ClearDepthBuffer();
  const int32_t w = int32_t(display.surface.RowLength), h = int32_t(display.surface.Height);
  uint32_t count = 0;
  // The same list serves each pass: it is emptied, filled, sorted and drawn before the next one
  // starts. Sorting therefore works within a pass, and the order of the calls below decides what
  // is drawn first.
  const auto pass = [&](auto fill) {
    ResetPrimitiveList();
    // The list is handed on in two ways, as the current draw list and through the world, and both
    // must name the list that is counted and drawn here.
    SetCurrentDrawList(list);
    world.DrawList = list;
    fill();
    SortDrawList(list, 0);
    count += GetPrimitiveCount(list);
    SceneVectors.DrawTriangleList(list, 0, 0, w, h);
  };
  pass([&] { EmitGround(list, world.Field); });
  if (shadows)
    pass([&] {
      BeginShadowPass();
      // Skips roots that are hidden, cast no shadow or have a colour with zero alpha. Attached
      // objects are not in roots and so are not visited here.
      for (WorldObject* o : roots)
        if ((o->Flags & OBJECT_HIDDEN) == 0 && (o->Flags & OBJECT_CASTS_SHADOW) != 0 && (o->Colour >> 24) != 0)
          RenderObjectShadow(o, &world);
      EndShadowPass();
    });
  pass([&] {
    for (WorldObject* o : roots) RenderWorldObject(o);
  });
  return count;
}

// A camera that frames an object of radius r at the origin from the side.
inline IconCamera IconCameraFor(uint32_t radius) {
  // Finds the smallest k from 6 to 20 with 2^k at least the radius. A radius of 300 gives k = 9,
  // hence a near distance of 512 and a last value of 13 - 9 = 4.
  uint32_t k = 6;
  while ((1u << k) < radius && k < 20) ++k;
  const int32_t nearDistance = int32_t(1u << k);
  // Leaves half a radius between the near distance and the object's sphere: for radius 300 that is
  // 512 + 450 + 1 = 963. The camera aims a third of the radius above the origin, less than this
  // margin.
  const int32_t distance = nearDistance + int32_t(radius) * 3 / 2 + 1;
  const int32_t yaw = 0x2000, pitch = -0x1000;
  const Vector3 back = AnglesToVector(pitch, yaw, distance);
  return {-back.x, -back.y, int32_t(radius) / 3 - back.z, nearDistance, yaw, pitch, 13 - int32_t(k)};
}

// The demonstration world: a tank with its turret, a scout with its gun, a
// factory, a tower, trees, a rock, a shell and a flash on the field, with a
// burning light. Models come from the description folder.
struct Demo {
  // The world keeps a pointer into this buffer once Build has run, so it must not be resized or
  // replaced afterwards.
  std::vector<uint8_t> fieldBytes = MakeField(19, 16, 0);
  Models models;
  Objects objects{64};
  std::vector<WorldObject*> roots;
  WorldView world{};
  View view{};

  FieldMap* Field() { return reinterpret_cast<FieldMap*>(fieldBytes.data()); }

  bool Build(const std::string& folder) {
    // Models and lights are kept outside this struct, so those of an earlier world are cleared
    // before new ones are added.
    ClearModelList();
    ClearLights();
    ModelResource* m[10];
    for (int i = 0; i < 10; ++i)
      if ((m[i] = models.AddFile(folder + "/" + SAMPLE_MODELS[i] + ".txt")) == nullptr) return false;
    world.Field = Field();
    world.SunAzimuth = 0x6c00;
    world.SunElevation = -0x1c00;
    const Vector3 centre = CellPosition(Field(), 8, 8);
    const auto place = [&](ModelResource* model, int32_t dx, int32_t dy, int32_t yaw, uint32_t movement) {
      // The object starts at the origin, and the placement routine chosen by `movement` then puts
      // it at its offset from cell (8, 8). The pool of 64 is ample for the 11 objects made here.
      WorldObject* o = objects.Add(model, 0, 0, 0, yaw);
      PlacementTable[movement](&world, o, {.x = centre.x + dx, .y = centre.y + dy, .zOffset = 0});
      roots.push_back(o);
      return o;
    };
    WorldObject* tank = place(m[0], 0, 0, 0x1800, 2);
    // Attached objects stay out of roots, because they are reached through their parent.
    WorldObject* turret = objects.Add(m[1], 0, 0, 0, 0);
    turret->LocalYaw = -0x1400;
    objects.Attach(tank, turret, 0, 0);
    WorldObject* buggy = place(m[2], -1400, 900, 0x5000, 0);
    WorldObject* gun = objects.Add(m[3], 0, 0, 0, 0);
    gun->LocalYaw = 0x0800;
    objects.Attach(buggy, gun, 0, 0);
    place(m[4], 2200, -1800, 0x0400, 0);
    place(m[5], -2600, -1500, 0, 0);
    place(m[6], 1500, 1700, 0, 0);
    place(m[6], 2300, 1100, 0x3000, 0);
    place(m[7], 900, -1300, 0, 0);
    WorldObject* shell = place(m[8], 600, 500, 0x1800, 4);
    // Lifted after placement but before the transforms are updated in the loop below.
    shell->Transform.t[2] += 300;
    shell->Flags &= ~uint32_t(OBJECT_CASTS_SHADOW);
    const ModelPointResult muzzle = FindModelPoint(0, 2, m[1]);
    for (WorldObject* o : roots) {
      UpdateObjectTransform(o);
      ComputeObjectRadius(o);
    }
    // The flash sits at a point of the turret, so the loop above must first have updated the tank
    // that carries it.
    const Vector3 flashAt = TransformModelPoint(FindModelPointEntry(0, 2, m[1]), turret);
    WorldObject* flash = objects.Add(m[9], flashAt.x, flashAt.y, flashAt.z, 0);
    flash->Flags = 0;
    // The flash was added after the loop over the roots, so it needs its own update and radius.
    UpdateObjectTransform(flash);
    ComputeObjectRadius(flash);
    roots.push_back(flash);
    AddLight(flashAt.x, flashAt.y, flashAt.z, 0xFFC060, 900, 0);
    view = {centre.x, centre.y, 3800, 0x2a00, -0x1800};
    // Reports whether the turret has point (0, 2), where the flash and its light belong; by then
    // the rest of the world is already set up.
    return muzzle.found;
  }

  uint32_t Render(scenes::MemoryDisplay& display, PrimitiveList* list, bool shadows) {
    // Camera and lights must be set for this display's size before RenderFrame projects anything.
    // Build must have succeeded first.
    SetUpFrame(view, Field(), int32_t(display.surface.RowLength), int32_t(display.surface.Height), world);
    return RenderFrame(display, list, world, roots, shadows);
  }
};

}  // namespace modelscene
