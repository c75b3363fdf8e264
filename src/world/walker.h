// The walker: the root module of a two-legged unit. It sets one foot after
// the other: each step plans where the moving foot lands, the foot swings on
// an arc while the body follows the mean of both feet, and a leg solver poses
// hips, knees and feet. It turns by stepping about a pivot behind its body and
// squares its feet side by side at rest.
#pragma once

#include <cstdint>

struct ModuleInstance;
struct ModuleType;
struct WorldObject;
struct WorldView;

// Walker state words (ModuleInstance::KindState; the stored layout's byte
// offset in the name's comment).
constexpr uint32_t WalkerWord(uint32_t offset) { return (offset - 0x060) / 4; }
enum : uint32_t {
  WALKER_START_HEADING = WalkerWord(0x060),
  WALKER_PLANNED_HEADING = WalkerWord(0x064),
  WALKER_NORMAL = WalkerWord(0x068),          // left, right (current)
  WALKER_PLANNED_NORMAL = WalkerWord(0x070),  // left, right
  WALKER_FOOT_X = WalkerWord(0x078),          // left, right (current)
  WALKER_FOOT_Y = WalkerWord(0x080),
  WALKER_FOOT_Z = WalkerWord(0x088),
  WALKER_PLANNED_X = WalkerWord(0x090),
  WALKER_PLANNED_Y = WalkerWord(0x098),
  WALKER_PLANNED_Z = WalkerWord(0x0A0),
  WALKER_PROGRESS = WalkerWord(0x0A8),        // left, right: 0 to 0x1000
  WALKER_HALF_SPACING = WalkerWord(0x0B0),
  WALKER_CONTACT_OFFSET = WalkerWord(0x0B4),
  WALKER_GAIT = WalkerWord(0x0B8),            // the low half: gait bits; the high half: half a pending turn
  WALKER_STEP_RATE = WalkerWord(0x0BC),
  WALKER_FOOT_HEADING = WalkerWord(0x0C0),     // left, right (current)
  WALKER_PLANNED_FOOT_HEADING = WalkerWord(0x0C8),
  WALKER_START_SPEED = WalkerWord(0x0D0),
};

// Gait bits.
enum : uint32_t {
  GAIT_LEFT_STEPPING = 0x01,
  GAIT_RIGHT_STEPPING = 0x02,
  GAIT_NEXT_RIGHT = 0x04,
  GAIT_LAST_RIGHT = 0x08,
  GAIT_TURNING = 0x10,
  GAIT_STRAIGHT = 0x20,
  GAIT_RESTING = 0x40,
  GAIT_BLOCKED = 0x80,
};

constexpr int32_t WALKER_NO_POSE = 0x7FFFFFFF;  // left foot x before the first pose
constexpr uint32_t WALKER_FULL_STEP = 0x1000;

void ModuleKindInitWalker(const ModuleType* type, ModuleInstance* module);
void UpdateWalker(WorldView* view, ModuleInstance* module);
void AnimateWalker(WorldView* view, ModuleInstance* module);
// Both also serve the walking placement of the model code; they do nothing
// for an object that is not a walker's body.
void InitWalkerPose(WorldObject* object, WorldView* view);
void SolveWalkerLegs(WorldObject* object, WorldView* view);
// The footfall of the leg below `hip`: the footstep sound, and dust or a
// splash at its foot.
void WalkerStepEffects(WorldObject* hip, WorldView* view, ModuleInstance* module);

// A walker type whose stride or top speed is below 1 cannot walk (its start
// speed divides by both): the type file is refused.
bool WalkerTypeInvalid(uint32_t kind, int32_t topSpeed, int32_t stride);

// Fills kind 3's columns and the model code's pose routines.
void InstallWalkerRoutines();
