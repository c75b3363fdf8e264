#include "world/world_view_screen.h"

#include <cstring>

#include "graphics/models.h"
#include "graphics/primitive_list.h"
#include "graphics/rasterizer.h"
#include "platform/error_vectors.h"
#include "platform/mouse_input.h"
#include "resources/resource_files.h"
#include "shared/session_values.h"
#include "world/ai/ai_parameters.h"
#include "world/sample_armies.h"
#include "world/fog_shades.h"
#include "world/fog_visibility.h"
#include "world/terrain_graphics.h"
#include "world/world_sound.h"
#include "world/terrain_queries.h"
#include "world/world_objects.h"
#include "world/world_view.h"
#include "world/world_view_camera.h"

namespace {

constexpr char16_t SAMPLE_FIELD[] = u"level\\sample.fld";
constexpr char16_t SAMPLE_TERRAIN_SET[] = u"terrain\\wasser";
constexpr char16_t SAMPLE_TERRAIN_VARIANT[] = u"terrain\\boden";
constexpr uint32_t PLACEHOLDER_POOL = ROOM_OBJECT_POOL_CAPACITY;

// The screen: a plain root and the view filling it, laid out as a template
// (links as offsets from the root) so that opening relocates both.
struct PlaceholderScreen {
  ScreenRootRecord root;
  WorldView view;
};

PlaceholderScreen Screen;
WorldObject* ObjectPool = nullptr;
SpinLockWord PlaceholderLock{0};

// Until the level session, the view's release routine stands in for the
// simulation step: every twentieth of a second each listed object's Update,
// every eighth step the economy. Stepping starts once the first frame has been
// shown, so that frame shows the units as they were made.
constexpr uint32_t PLACEHOLDER_PLAYER = 1;
constexpr uint32_t MAX_STEPS_PER_RELEASE = 4;  // a stalled host catches up gently
bool FrameDrawn = false;
uint32_t StepsDue = 0;  // one per window tick after the first frame
uint32_t StepsDone = 0;

void StepWhenDue() {
  FrameDrawn = true;
  for (uint32_t n = 0; n < MAX_STEPS_PER_RELEASE && StepsDone < StepsDue; ++n, ++StepsDone)
    StepSampleWorld(&Screen.view);
}

void OnTick(WindowRecord*) {
  WorldView* view = &Screen.view;
  // The looping sounds of the tick: silenced, set again by the objects' Animate, applied.
  ResetLoopingSoundVolumes();
  RunWorldObjectOperation(view, OBJECT_OP_ANIMATE);
  UpdateLoopingSounds();
  if (FrameDrawn) ++StepsDue;
  int32_t shape = ScrollViewAtScreenEdge(view);
  if (shape == 0) shape = WorldViewHover(ViewWindow(view), MouseX.load(), MouseY.load());
  (void)MouseVectors.SetMouseCursor(uint32_t(shape));
}

constexpr ScreenCallbacks CALLBACKS = {nullptr, OnTick, nullptr, nullptr, nullptr};

void LayOutTemplate() {
  std::memset(static_cast<void*>(&Screen), 0, sizeof(Screen));
  WindowRecord& root = Screen.root.Window;
  root.Class = &WindowClass;
  root.NextSibling = TEMPLATE_NO_LINK;
  root.FirstChild = TemplateLink(offsetof(PlaceholderScreen, view));
  root.Parent = TEMPLATE_NO_LINK;
  root.RightAnchor = root.BottomAnchor = ANCHOR_FULL;
  root.Width = TEMPLATE_UNRELOCATED;
  WindowRecord* view = ViewWindow(&Screen.view);
  view->Class = &WorldViewClass;
  view->NextSibling = TEMPLATE_NO_LINK;
  view->FirstChild = TEMPLATE_NO_LINK;
  view->Parent = TemplateLink(0);
  view->RightAnchor = view->BottomAnchor = ANCHOR_FULL;
  view->Flags = WINDOW_TAKES_FOCUS;  // the focus gets the ticks that count drag time and ease the camera
  view->Width = TEMPLATE_UNRELOCATED;
}

}  // namespace

void OpenWorldViewPlaceholder() {
  FatalErrorVector(InitSoftwareRasterizer());
  FatalErrorVector(CreatePrimitiveList(PRIMITIVE_LIST_CAPACITY));
  char16_t fieldName[std::size(SAMPLE_FIELD)];
  std::memcpy(fieldName, SAMPLE_FIELD, sizeof(SAMPLE_FIELD));
  const Result<LoadedFile> fieldFile = LoadFileAllocSized(fieldName);
  FatalErrorVector(fieldFile);
  FatalErrorVector(CheckFieldMap(fieldFile.value.data, fieldFile.value.size));
  auto* field = static_cast<FieldMap*>(fieldFile.value.data);

  LayOutTemplate();
  OpenScreen(&Screen.root.Window, &CALLBACKS);
  WorldView* view = &Screen.view;
  const Result<void*> pool = KernelVectors.MemoryVectors.Allocate(PLACEHOLDER_POOL * sizeof(WorldObject));
  FatalErrorVector(pool);
  ObjectPool = static_cast<WorldObject*>(pool.value);
  std::memset(static_cast<void*>(ObjectPool), 0, PLACEHOLDER_POOL * sizeof(WorldObject));
  SetViewObjectPool(view, ObjectPool, PLACEHOLDER_POOL);
  view->State |= VIEW_STANDARD_MODE | VIEW_PLAY_LIMITS | VIEW_TERRAIN_PASS | VIEW_SOUND_LISTENER;
  view->Lock = &PlaceholderLock;
  view->ReleaseRoutine = StepWhenDue;
  view->ViewPlayer = PLACEHOLDER_PLAYER;
  LocalPlayer = PLACEHOLDER_PLAYER;

  FatalErrorVector(LoadTerrainGraphics(field, SAMPLE_TERRAIN_SET, SAMPLE_TERRAIN_VARIANT));
  // Until the sight sweeps: the whole field revealed to the view's player.
  FatalErrorVector(BuildFogFadeTable());
  FatalErrorVector(AllocLoopingSoundTable());
  RevealMapForPlayer(field, PLACEHOLDER_PLAYER);
  SetTerrainFog(field, PLACEHOLDER_PLAYER);
  SetViewField(view, field);
  // Terrain: sun, ambient, unused, water; then the models' sun and ambient.
  const uint32_t colours[8] = {0xFFB8B0A0, 0xFF50565C, 0, 0xB0C0D0E0, 0xFFE8E0D0, 0x00607080, 0xFFE8E0D0, 0x00607080};
  SetViewAmbientAndFog(view, colours);
  SetViewLight(view, 0x6c00, -0x1c00, 0x6c00, -0x1c00);

  // One unit of every sample army stands around the middle of the field.
  const FieldCell& centre = FieldCellAt(field, field->Width / 2, field->Height / 2);
  const int32_t x = centre.WorldX, y = centre.WorldY;
  FatalErrorVector(SetDownSampleArmies(view, x, y));
  ResetAiForLevel(nullptr, 0);  // the sample world has no technology file

  SetViewCameraAngles(view, 0x400, 0x4000, -0x2000, 6);
  const TerrainHeight ground = GetGroundHeightAt(field, x, y);
  SetViewCameraTarget(view, x, y, ground.height, 0x10000, 0x4000, -0x2000);
  SaveViewCamera(view);
}
