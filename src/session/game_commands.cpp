// The game commands: the queue of this machine, the table of every id and the
// handlers of the session. Each handler checks that its participant may act
// as asked (its own player, a real other player, its own units), so a forged
// command does nothing, alike on every machine.
#include <algorithm>
#include <iterator>
#include <optional>

#include "session/game_command.h"
#include "session/game_session.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "shared/session_values.h"
#include "world/army_types.h"
#include "world/diplomacy.h"
#include "world/module_instances.h"
#include "world/player_economy.h"
#include "world/research.h"
#include "world/unit_services.h"
#include "world/units.h"
#include "graphics/models.h"
#include "shared/world_object.h"

// Commands[0] is the oldest command; End is both the number waiting and the index of the next free
// place.
GameCommandQueueRecord GameCommandQueue{};

namespace {

void Nothing() {}
void NoPreview(uint32_t) {}
void NoEnable(uint32_t, bool) {}
void NoText(uint32_t, const char16_t*, const char16_t*) {}

constexpr uint32_t PLACED_OWN_COLOUR = 0x7fffffff;

WorldView* MapView() { return EconomyLinks.MapView(); }

bool InNetworkGame() { return (NetRoleFlags & (NET_ROLE_CLIENT | NET_ROLE_HOST)) != 0; }
bool IsHost() { return (NetRoleFlags & NET_ROLE_HOST) != 0; }
// Participants are named by id: once one has left, the records behind it
// moved up and an id no longer equals a position.
PlayerSetupRecord* SetupRecordOf(uint32_t participant) {
  const int32_t index = FindSetupRecordById(participant);
  return index < 0 ? nullptr : &PlayerSetupTable[index];
}
// Player 0 is refused as well as numbers past the table. The handlers index PlayerRecords only
// after this test.
bool IsRealPlayer(uint32_t player) { return player >= 1 && player < PLAYER_COUNT; }

// A pool record whose Object is 0 counts as no unit, so a reference to an emptied record ends as
// null here.
UnitRecord* LivingUnit(uint32_t reference) {
  UnitRecord* unit = UnitAt(reference);
  return unit != nullptr && unit->Object != 0 ? unit : nullptr;
}
ModuleInstance* LivingModule(uint32_t reference) {
  ModuleInstance* module = ModuleAt(reference);
  return module != nullptr && module->Object != nullptr ? module : nullptr;
}

// The army type of an id as the records hold it, 0 when not registered.
ArmyTypeRef ArmyRef(uint32_t armyId) {
  // Callers test for 0 before they touch a list, since 0 also fills the places that removals
  // vacate.
  const Result<const ArmyType*> type = FindArmyType(armyId);
  return type.Failed() ? 0 : ArmyTypeReference(type.value);
}

// Takes out the first match only, so of several equal entries one goes per call, and the rest keep
// their order. Removing A from A, B, C leaves B, C, 0 with a count of 2. The copy may overlap
// because it moves entries towards the front.
bool RemoveFromList(ArmyTypeRef* list, uint32_t& count, ArmyTypeRef item) {
  const uint32_t n = std::min(count, ARMY_LIST_CAPACITY);
  for (uint32_t i = 0; i < n; ++i) {
    if (list[i] != item) continue;
    std::copy(list + i + 1, list + n, list + i);
    list[n - 1] = 0;
    count = n - 1;
    return true;
  }
  return false;
}

bool AppendToList(ArmyTypeRef* list, uint32_t& count, ArmyTypeRef item) {
  if (count >= ARMY_LIST_CAPACITY) return false;
  list[count++] = item;
  return true;
}

// --- flags, pause, speed, start and end handshakes

void CmdPlayerQuit(uint32_t mode, uint32_t, uint32_t, uint32_t p) {
  // The ending bit is looked at first, so a mode with both bits (3) destroys no units. In a
  // network game it changes nothing, and one participant's command cannot end the level for the
  // others.
  if ((mode & QUIT_GAME_ENDS) != 0) {
    if (!InNetworkGame()) GameFlags |= GAME_QUIT;
    return;
  }
  const uint32_t player = ParticipantPlayer(p);
  if ((mode & QUIT_GIVE_UP) != 0) {
    // Giving up destroys the player's units, temporary ones excepted, but keeps the participant in
    // the game: its keep-alive stays untouched. Pool references start at 1, so the loop includes
    // UNIT_POOL_CAPACITY itself.
    if (UnitPool == nullptr) return;
    for (uint32_t i = 1; i <= UNIT_POOL_CAPACITY; ++i) {
      UnitRecord* unit = LivingUnit(i);
      if (unit != nullptr && unit->Player == player && !IsTemporaryUnit(unit)) DestroyUnit(MapView(), unit);
    }
    return;
  }
  // With neither bit set the participant leaves. Its keep-alive is zeroed on each machine that
  // runs the command; participant 0 is the host, which has HostKeepAlive as well. The leaver's own
  // machine then aborts its level, while the others only log the departure.
  if (PlayerSetupRecord* setup = SetupRecordOf(p)) setup->KeepAlive.store(0);
  if (p == 0) HostKeepAlive.store(0);
  if (p == LocalPlayerIndex) {
    GameFlags |= GAME_ABORT;
    CommandCalls.FreeCampaignImage();
    if (InNetworkGame()) CommandCalls.LeaveNetworkPlay();
  } else {
    CommandCalls.AddMessageLogText(TEXT_PLAYER_LEFT, ParticipantState(p)->Name, nullptr);
  }
}

// Only what the results page and the end sequence post: the level-over bit
// cleared, and the results-done bit set by the host's (or the single) player.
void CmdChangeGameFlags(uint32_t clear, uint32_t set, uint32_t, uint32_t p) {
  // Each mask is cut to a single bit, so whatever else the command's words hold cannot reach
  // GameFlags.
  GameFlags &= ~(clear & GAME_LEVEL_OVER);
  if (p == 0) GameFlags |= set & GAME_RESULTS_DONE;
}

void CmdSetLagFlag(uint32_t value, uint32_t, uint32_t, uint32_t p) {
  PlayerStateRecord* state = ParticipantState(p);
  state->StatusBits = (state->StatusBits & ~PARTICIPANT_LAGGING) | (value & PARTICIPANT_LAGGING);
}

void CmdTogglePauseVote(uint32_t, uint32_t, uint32_t, uint32_t p) {
  // One command serves for voting and for withdrawing, as it flips the participant's bit.
  ParticipantState(p)->StatusBits ^= PARTICIPANT_PAUSE_VOTE;
  uint32_t voters = 0, participants = 0;
  for (const PlayerStateRecord* state : PlayerStates) {
    if (state == nullptr) continue;
    ++participants;
    if ((state->StatusBits & PARTICIPANT_PAUSE_VOTE) != 0) ++voters;
  }
  // Every participant's vote pauses; the first withdrawal resumes.
  const bool paused = (GameFlags & GAME_PAUSED) != 0;
  // The flag is flipped only when it disagrees with the vote. With three participants the third
  // vote makes 3 of 3 and sets it; one withdrawal makes 2 of 3 and clears it.
  if (paused != (voters == participants)) GameFlags ^= GAME_PAUSED;
}

void CmdChangeGameSpeed(uint32_t delta, uint32_t, uint32_t, uint32_t p) {
  PlayerStateRecord* state = ParticipantState(p);
  // In 64 bits: a peer's delta may be any word.
  const int64_t speed = int64_t(state->ChosenSpeed) + int32_t(delta);
  // A step past either end is dropped whole, not cut to the limit, and the old choice stays. Since
  // the delta is read as signed, 0xffffffff means one step down.
  if (speed < int64_t(GAME_SPEED_MIN) || speed > int64_t(GAME_SPEED_MAX)) return;
  state->ChosenSpeed = uint32_t(speed);
  // The slowest choice decides for all: raising one's own speed has no effect while another
  // participant has chosen less.
  uint32_t least = GAME_SPEED_MAX;
  for (const PlayerStateRecord* s : PlayerStates)
    if (s != nullptr) least = std::min(least, s->ChosenSpeed);
  GameSpeed = int32_t(least);
}

bool EveryClientReady() {
  // Record 0, the host's, is skipped, so a host without clients finds everyone ready at once. The
  // minimum keeps the index inside the table.
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 1; i < count; ++i)
    if (PlayerSetupTable[i].ReadyCount == 0) return false;
  return true;
}

// On the host each done command marks its participant, and the last missing client turns the
// continue command on. A client only switches its continue command off, and only when its own done
// command is executed.
void PlayerDone(uint32_t p) {
  if (IsHost()) {
    if (PlayerSetupRecord* setup = SetupRecordOf(p)) setup->ReadyCount = 1;
    if (EveryClientReady()) CommandCalls.EnableCommand(CONTINUE_COMMAND, true);
  } else if (InNetworkGame() && p == LocalPlayerIndex) {
    CommandCalls.EnableCommand(CONTINUE_COMMAND, false);
  }
}
void CmdPlayerDone(uint32_t, uint32_t, uint32_t, uint32_t p) { PlayerDone(p); }

// Leaves the waiting state in two rounds. In the first, each participant's ready command raises
// its ReadyCount; once no count is 0, the host posts a further ready of its own. When that one
// runs and the host's count reaches 2, each machine clears the two bits, so all start on the same
// command. Without a network the first ready is enough, but only while the level has not started,
// so a later one does not lift an ordinary pause.
void PlayerReady(uint32_t p) {
  if (!InNetworkGame()) {
    if ((GameFlags & GAME_NOT_STARTED) != 0) GameFlags &= ~(GAME_PAUSED | GAME_NOT_STARTED);
    return;
  }
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  if (PlayerSetupRecord* setup = SetupRecordOf(p)) ++setup->ReadyCount;
  if (!IsHost()) {
    if (p == 0 && PlayerSetupTable[0].ReadyCount >= 2) GameFlags &= ~(GAME_PAUSED | GAME_NOT_STARTED);
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (PlayerSetupTable[i].ReadyCount == 0) return;
  // Reached only when every participant has reported. With the host's count still at 1 the second
  // round begins; the queue is searched first, so that another ready command running before the
  // posted one does not post it twice. The posted arguments are all 0, which is the value searched
  // for.
  if (PlayerSetupTable[0].ReadyCount >= 2)
    GameFlags &= ~(GAME_PAUSED | GAME_NOT_STARTED);
  else if (!IsCommandQueued(CMD_PLAYER_READY, 0))
    PostCommand(0, 0, 0, CMD_PLAYER_READY);
}
void CmdPlayerReady(uint32_t, uint32_t, uint32_t, uint32_t p) { PlayerReady(p); }

// --- relations

struct RelationStep {
  // StepRelation tests towardsY alone, so a row that shall do nothing needs its -1 there.
  int8_t towardsY, towardsX;  // -1: nothing happens
  uint8_t filmX, filmY;
  bool unlessRecent;
};
constexpr RelationStep NO_STEP = {-1, -1, 0, 0, false};

// The row is x's present relation towards y. From 0 an advance gives 2 to x's side and 3 to y's;
// y's own advance then reads row 3 and brings both to 4. The same pattern leads from 4 over 5 and
// 6 to 8, and from 8 over 9 and 10 to 11, where it ends. Rows 2, 4 and 8 are the ones held back
// while the last change is recent.
constexpr RelationStep ADVANCE[16] = {
    {2, 3, 0, 1, false},  {2, 3, 0, 1, false}, {2, 3, 0, 1, true},    {4, 4, 2, 2, false},
    {5, 6, 3, 4, true},   {5, 6, 3, 4, false}, {8, 8, 5, 5, false},   NO_STEP,
    {9, 10, 6, 7, true},  {9, 10, 6, 7, false}, {11, 11, 8, 8, false}, NO_STEP,
    NO_STEP,              NO_STEP,             NO_STEP,               NO_STEP,
};
// Steps down the same values. Taking back one's own proposal returns to the level before it (5 to
// 4, 9 to 8), while reverting from the answering side falls further (6 to 0, 10 to 4). Row 11 does
// nothing, so that level has no way back here.
constexpr RelationStep REVERT[16] = {
    NO_STEP,               {0, 0, 19, 19, false}, {0, 0, 19, 19, false}, {0, 0, 19, 19, false},
    {0, 0, 9, 9, false},   {4, 4, 19, 19, false}, {0, 0, 9, 9, false},   NO_STEP,
    {4, 4, 10, 10, false}, {8, 8, 19, 19, false}, {4, 4, 10, 10, false}, NO_STEP,
    NO_STEP,               NO_STEP,               NO_STEP,               NO_STEP,
};

void StepRelation(const RelationStep (&ladder)[16], uint32_t x, uint32_t y) {
  if (!IsRealPlayer(x) || !IsRealPlayer(y) || x == y) return;
  // The lookups take y first and SetRelation takes x first. Swapping them would step the relation
  // from the other side's row, and 2 and 3 lead to different results.
  const RelationStep& step = ladder[GetRelation(y, x)];
  if (step.towardsY < 0) return;
  // x's own proposal towards y may not be repeated within 600 steps.
  if (step.unlessRecent && IsRelationChangeRecent(y, x)) return;
  SetRelation(step.filmX, step.filmY, uint32_t(step.towardsY), uint32_t(step.towardsX), x, y);
}

// The gate for commands that name a player: the number sent must be the sender's own. Player 0
// fails even for a participant whose player is 0.
bool MayActFor(uint32_t player, uint32_t p) { return IsRealPlayer(player) && player == ParticipantPlayer(p); }

void CmdAdvanceRelation(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  if (MayActFor(x, p)) AdvanceRelation(x, y);
}
void CmdRevertRelation(uint32_t x, uint32_t y, uint32_t, uint32_t p) {
  if (MayActFor(x, p)) RevertRelation(x, y);
}

// --- production and placement

void CmdQueueProduction(uint32_t player, uint32_t armyId, uint32_t count, uint32_t p) {
  if (MayActFor(player, p)) QueueProduction(player, armyId, count);
}
void CmdCancelProduction(uint32_t player, uint32_t armyId, uint32_t count, uint32_t p) {
  if (MayActFor(player, p)) CancelProduction(player, armyId, count);
}

// The flag and the preview belong to this machine's user, so another participant's placing or
// returning must not end them. HeldItem, in contrast, is kept per participant and is changed by
// the callers on each machine.
void EndHolding(uint32_t p) {
  if (p != LocalPlayerIndex) return;
  GameFlags &= ~GAME_ITEM_HELD;
  CommandCalls.ShowPlacementPreview(0);
}

void CmdTakePlacementItem(uint32_t player, uint32_t armyId, uint32_t, uint32_t p) {
  if (!MayActFor(player, p)) return;
  PlayerStateRecord* state = ParticipantState(p);
  PlayerRecord& record = PlayerRecords[player];
  const ArmyTypeRef type = ArmyRef(armyId);
  // The item moves from the list into the hand. An unregistered type, or one not in the list,
  // leaves the hand empty, and the preview below is then not shown.
  state->HeldItem = type != 0 && RemoveFromList(record.PlacementList, record.PlacementCount, type) ? type : 0;
  if (player == LocalPlayer) CommandCalls.RefreshPlacementList();
  if (p == LocalPlayerIndex && state->HeldItem != 0) {
    GameFlags |= GAME_ITEM_HELD;
    CommandCalls.ShowPlacementPreview(armyId);
  }
}

void CmdPlaceHeldItem(uint32_t x, uint32_t y, uint32_t angle, uint32_t p) {
  PlayerStateRecord* state = ParticipantState(p);
  const uint32_t player = ParticipantPlayer(p);
  // This return and the later ones leave HeldItem set, so after a refused spot the participant
  // still holds the item and can try another.
  if (state->HeldItem == 0 || !IsRealPlayer(player)) return;
  WorldView* view = MapView();
  if (view == nullptr) return;
  const uint32_t armyId = PlayerLinks.ArmyTypeId(state->HeldItem);
  // The search and CreateUnit both take y before x, the reverse of the command's own arguments.
  // The unit is made at the spot found, which need not be the one asked for.
  const std::optional<UnitPoint> at =
      FindPlacementNear(0, int32_t(angle), int32_t(y), int32_t(x), armyId, player, view);
  if (!at) return;
  const Result<UnitRecord*> made = CreateUnit(CREATE_UNIT_START_RESEARCH, int32_t(angle), at->Y, at->X, player, armyId, view);
  if (made.Failed()) return;
  if (WorldObject* object = UnitObject(view, made.value)) {
    object->Colour = player == LocalPlayer ? PLACED_OWN_COLOUR : 0;
    UpdateObjectTransform(object);
  }
  ++PlayerRecords[player].BuildingsPlaced;
  RunOnPlacedHook(made.value, view);
  // The root type's recycle effect doubles as its appear effect.
  const ModuleInstance* root = ModuleAt(made.value->RootModule);
  if (const WorldObject* o = UnitObject(view, made.value); o != nullptr && root != nullptr && root->Type != nullptr)
    CreateEffect(EFFECT_REFERENCE_NONE, nullptr, o->Yaw, o->UpElevation, o->UpAzimuth, o->Transform.t[2],
                 o->Transform.t[1], o->Transform.t[0], root->Type->RecycleEffect, view);
  // Cleared only now that the unit exists; clearing it earlier would lose the item whenever
  // placement fails.
  state->HeldItem = 0;
  CommandCalls.RefreshBuildList();
  EndHolding(p);
}

void CmdReturnHeldItem(uint32_t player, uint32_t, uint32_t, uint32_t p) {
  if (!MayActFor(player, p)) return;
  PlayerStateRecord* state = ParticipantState(p);
  PlayerRecord& record = PlayerRecords[player];
  // An empty hand adds nothing to the list, yet the holding state below is ended all the same.
  if (state->HeldItem != 0) (void)AppendToList(record.PlacementList, record.PlacementCount, state->HeldItem);
  state->HeldItem = 0;
  if (player == LocalPlayer) CommandCalls.RefreshPlacementList();
  EndHolding(p);
}

void CmdSellPlacementItem(uint32_t player, uint32_t armyId, uint32_t, uint32_t p) {
  if (!MayActFor(player, p)) return;
  const ArmyTypeRef type = ArmyRef(armyId);
  PlayerRecord& record = PlayerRecords[player];
  // The removal decides whether money is paid: an item that is no longer listed brings nothing, so
  // one entry cannot be sold twice.
  if (type == 0 || !RemoveFromList(record.PlacementList, record.PlacementCount, type)) return;
  // Seven eighths of the cost, multiplied before dividing so that little is lost to rounding: 1000
  // brings 875.
  record.StockA += PlayerLinks.ArmyCost(type) * 7 / 8;
  if (player == LocalPlayer) CommandCalls.RefreshPlacementList();
}

// --- buildings and research

bool OwnsModule(const ModuleInstance* module, uint32_t p) {
  // Ownership is that of the unit carrying the module; a module without a unit belongs to nobody.
  return module->Unit != nullptr && module->Unit->Player == ParticipantPlayer(p);
}

// Makes the module the participant's focused one and moves its unpaid-research bit into
// FocusParked. While the focus lasts the module runs without the bit; CmdStartResearch ends the
// focus and decides whether the bit returns.
void FocusModule(uint32_t reference, uint32_t p) {
  ModuleInstance* module = LivingModule(reference);
  if (module == nullptr || !OwnsModule(module, p)) return;
  PlayerStateRecord* state = ParticipantState(p);
  state->FocusedModule = reference;
  state->FocusParked = module->Flags & MODULE_RESEARCH_UNPAID;
  module->Flags &= ~MODULE_RESEARCH_UNPAID;
}

void CmdFocusModule(uint32_t module, uint32_t, uint32_t, uint32_t p) { FocusModule(module, p); }

void CmdSelectBuilding(uint32_t unitRef, uint32_t moduleRef, uint32_t, uint32_t p) {
  const UnitRecord* unit = LivingUnit(unitRef);
  const ModuleInstance* module = LivingModule(moduleRef);
  if (unit == nullptr || module == nullptr) return;
  if (unit->Player != ParticipantPlayer(p) || !OwnsModule(module, p)) return;
  // The selection's handler is null until its owner installs it. The building then stays
  // unselected, but the page and the focus below still follow.
  if (const GameCommandHandler select = FindCommandHandler(CMD_SELECT_UNIT)) select(unitRef, 0, 0, p);
  if (p == LocalPlayerIndex) CommandCalls.ShowResearchPage();
  FocusModule(moduleRef, p);
}

void CmdStartResearch(uint32_t moduleRef, uint32_t technology, uint32_t, uint32_t p) {
  ModuleInstance* module = LivingModule(moduleRef);
  if (module == nullptr || !OwnsModule(module, p)) return;
  PlayerStateRecord* state = ParticipantState(p);
  state->FocusedModule = 0;
  // Read as signed, the word has three meanings: a positive number starts that technology, a
  // negative one (0xffffffff is -1) puts the parked unpaid bit back on the module, and 0 ends the
  // focus and leaves the bit off.
  const int32_t t = int32_t(technology);
  if (t > 0)
    StartResearch(technology, moduleRef);
  else if (t < 0)
    module->Flags |= state->FocusParked & MODULE_RESEARCH_UNPAID;
}

// --- chat

void CmdSetMessageRecipients(uint32_t mask, uint32_t, uint32_t, uint32_t p) {
  // The word holds three things: the text length in bits 0 to 7, the addressed players from bit 8
  // and the addressed participants from bit 16. A mask of 0x10200 thus addresses player 1 and
  // participant 0.
  ParticipantState(p)->MessageRecipients = mask & ~0xffu;  // the text starts empty
}

void CmdAppendMessageText(uint32_t a, uint32_t b, uint32_t c, uint32_t p) {
  PlayerStateRecord* state = ParticipantState(p);
  // Each command carries twelve bytes, so the parts land at 0, 12, 24 and so on. Once the length
  // has reached OUTGOING_MESSAGE_LAST_PART, further parts overwrite the last one instead of
  // running on behind it.
  const uint32_t n = std::min(state->MessageRecipients & 0xff, OUTGOING_MESSAGE_LAST_PART);
  WriteU32(state->OutgoingMessage + n, a);
  WriteU32(state->OutgoingMessage + n + 4, b);
  WriteU32(state->OutgoingMessage + n + 8, c);
  state->MessageRecipients = (state->MessageRecipients & ~0xffu) | std::min(n + 12, OUTGOING_MESSAGE_LAST_PART);
}

void CmdDeliverMessage(uint32_t, uint32_t, uint32_t, uint32_t p) {
  if (!InNetworkGame()) return;
  const PlayerStateRecord* state = ParticipantState(p);
  const uint32_t mask = state->MessageRecipients;
  // Each machine that runs the command decides for itself whether it is addressed, by player or by
  // participant. The range tests come before the shifts, so a local number outside its table is
  // never used as a shift count.
  const bool toPlayer = LocalPlayer < PLAYER_COUNT && (mask >> (8 + LocalPlayer) & 1) != 0;
  const bool toParticipant = LocalPlayerIndex < PARTICIPANT_COUNT && (mask >> (16 + LocalPlayerIndex) & 1) != 0;
  if (!toPlayer && !toParticipant) return;
  // The extra unit is for the terminator when the message fills its whole buffer. The text ends at
  // the first zero byte, not at the length kept in MessageRecipients.
  char16_t text[OUTGOING_MESSAGE_BYTES + 1];
  uint32_t n = 0;
  while (n < OUTGOING_MESSAGE_BYTES && state->OutgoingMessage[n] != 0) {
    text[n] = char16_t(state->OutgoingMessage[n]);
    ++n;
  }
  text[n] = 0;
  CommandCalls.AddMessageLogText(TEXT_CHAT_MESSAGE, state->Name, text);
}

// --- the table

struct CommandEntry {
  // An entry with a null handler still makes its id known, and InstallCommandHandler accepts only
  // known ids.
  uint32_t id;
  GameCommandHandler handler;  // null until its owner installs it
};

// A new command needs a row here, with an id that no other row has: the search takes the first
// match, and a second row with the same id would never be reached.
CommandEntry CommandTable[] = {
    {CMD_PLAYER_QUIT, CmdPlayerQuit},
    {CMD_CHANGE_GAME_FLAGS, CmdChangeGameFlags},
    {CMD_SET_LAG_FLAG, CmdSetLagFlag},
    {CMD_TOGGLE_PAUSE_VOTE, CmdTogglePauseVote},
    {CMD_CHANGE_GAME_SPEED, CmdChangeGameSpeed},
    {CMD_PLAYER_DONE, CmdPlayerDone},
    {CMD_PLAYER_READY, CmdPlayerReady},
    {CMD_ADVANCE_RELATION, CmdAdvanceRelation},
    {CMD_REVERT_RELATION, CmdRevertRelation},
    // Selection, orders, control groups and rally points: the selection's.
    {CMD_SELECT_ALL_FACTORIES, nullptr},
    {CMD_SELECT_UNIT, nullptr},
    {0xa00, nullptr},
    {0xa60, nullptr},
    {0xb00, nullptr},
    {0xba0, nullptr},
    {CMD_CONTROL_GROUP, nullptr},
    {0xd40, nullptr},
    {0xd70, nullptr},
    {0xda0, nullptr},
    {0xde0, nullptr},
    {0xe10, nullptr},
    {0xe30, nullptr},
    {0xe50, nullptr},
    {0xe70, nullptr},
    {0xe90, nullptr},
    {0xec0, nullptr},
    {0xef0, nullptr},
    {0xf20, nullptr},
    {0xf50, nullptr},
    {0xf80, nullptr},
    {0xfb0, nullptr},
    {CMD_QUEUE_PRODUCTION, CmdQueueProduction},
    {CMD_CANCEL_PRODUCTION, CmdCancelProduction},
    {CMD_TAKE_PLACEMENT_ITEM, CmdTakePlacementItem},
    {CMD_PLACE_HELD_ITEM, CmdPlaceHeldItem},
    {CMD_RETURN_HELD_ITEM, CmdReturnHeldItem},
    {CMD_SELL_PLACEMENT_ITEM, CmdSellPlacementItem},
    {CMD_SELECT_BUILDING, CmdSelectBuilding},
    {CMD_FOCUS_MODULE, CmdFocusModule},
    {CMD_START_RESEARCH, CmdStartResearch},
    {CMD_SET_MESSAGE_RECIPIENTS, CmdSetMessageRecipients},
    {CMD_APPEND_MESSAGE_TEXT, CmdAppendMessageText},
    {CMD_DELIVER_MESSAGE, CmdDeliverMessage},
    // The map editor's.
    {CMD_TOGGLE_EDITOR_MODE, nullptr},
    {0x1d00, nullptr}, {0x1d40, nullptr}, {0x1d80, nullptr}, {0x1e20, nullptr}, {0x1ed0, nullptr},
    {0x1f20, nullptr}, {0x1f70, nullptr}, {0x2290, nullptr}, {0x25a0, nullptr}, {0x2700, nullptr},
    {0x2770, nullptr}, {0x2800, nullptr}, {0x2870, nullptr}, {0x28e0, nullptr}, {0x29b0, nullptr},
    {0x2a80, nullptr}, {0x2ae0, nullptr}, {0x2c90, nullptr}, {0x2d00, nullptr}, {0x2d70, nullptr},
    {0x2de0, nullptr}, {0x2e50, nullptr}, {0x2ec0, nullptr}, {0x2ef0, nullptr}, {0x2f20, nullptr},
    {0x30f0, nullptr}, {0x3190, nullptr}, {0x31c0, nullptr}, {0x3200, nullptr}, {0x3260, nullptr},
    {0x32a0, nullptr}, {0x32e0, nullptr}, {0x3320, nullptr},
};

CommandEntry* FindEntry(uint32_t id) {
  for (CommandEntry& entry : CommandTable)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

// Every member starts with a function that can be called, and the handlers call them without a
// null test. Whoever replaces one must therefore put a function there, not null.
CommandUpcalls CommandCalls = {
    .RefreshInfoPanel = Nothing,
    .RefreshBuildList = Nothing,
    .RefreshPlacementList = Nothing,
    .ShowPlacementPreview = NoPreview,
    .EnableCommand = NoEnable,
    .ShowResearchPage = Nothing,
    .AddMessageLogText = NoText,
    .LeaveNetworkPlay = Nothing,
    .FreeCampaignImage = Nothing,
};

void AdvanceRelation(uint32_t x, uint32_t y) { StepRelation(ADVANCE, x, y); }
void RevertRelation(uint32_t x, uint32_t y) { StepRelation(REVERT, x, y); }

void QueueProduction(uint32_t player, uint32_t armyId, uint32_t count) {
  const ArmyTypeRef type = ArmyRef(armyId);
  if (type == 0 || !IsRealPlayer(player)) return;
  PlayerRecord& record = PlayerRecords[player];
  // The loop's condition does the work and ends at the first refusal: with three places free, a
  // count of 5 appends three entries. However large a count a command brings, the list's capacity
  // bounds the loop.
  for (uint32_t i = 0; i < count && AppendToList(record.ProductionList, record.ProductionCount, type); ++i) {
  }
}

// Running builds in supplies, factories and spawners are cancelled by their
// module kinds' issue; here the waiting entries go.
void CancelProduction(uint32_t player, uint32_t armyId, uint32_t count) {
  const ArmyTypeRef type = ArmyRef(armyId);
  if (type == 0 || !IsRealPlayer(player)) return;
  PlayerRecord& record = PlayerRecords[player];
  // Stops when no entry of the type is left, so a count above the number waiting simply removes
  // them all.
  for (uint32_t i = 0; i < count && RemoveFromList(record.ProductionList, record.ProductionCount, type); ++i) {
  }
}

GameCommandHandler FindCommandHandler(uint32_t id) {
  // Id 0 is the word of an empty turn entry, as PopCommand writes it, and has no handler.
  const CommandEntry* entry = id != 0 ? FindEntry(id) : nullptr;
  return entry != nullptr ? entry->handler : nullptr;
}

bool InstallCommandHandler(uint32_t id, GameCommandHandler handler) {
  CommandEntry* entry = id != 0 ? FindEntry(id) : nullptr;
  if (entry == nullptr) return false;
  entry->handler = handler;
  return true;
}

void ExecuteGameCommand(const GameCommand& command) {
  const uint32_t p = CommandParticipant(command);
  // The handlers use ParticipantState(p) without a test of their own and rely on this one. Code
  // that calls a handler directly has to make the same check first.
  if (ParticipantState(p) == nullptr) return;
  if (const GameCommandHandler handler = FindCommandHandler(CommandId(command)))
    handler(command.A, command.B, command.C, p);
}

void PostCommand(uint32_t a, uint32_t b, uint32_t c, uint32_t id) {
  if (GameCommandQueue.End >= GAME_COMMAND_QUEUE_CAPACITY) return;
  // Participant 2 posting id 0x150 gives the word 0x15002, which CommandId and CommandParticipant
  // take apart again. The mask keeps the index out of the id's bits.
  GameCommandQueue.Commands[GameCommandQueue.End++] = {id << 8 | (LocalPlayerIndex & 0xff), a, b, c};
}

void PopCommand(uint8_t* destination) {
  if (GameCommandQueue.End == 0) {
    WriteGameCommand(destination, {0, 0, 0, 0});
    return;
  }
  WriteGameCommand(destination, GameCommandQueue.Commands[0]);
  GameCommand* commands = GameCommandQueue.Commands;
  // Closes the gap at the front so that index 0 stays the oldest: with End at 3, two commands move
  // down and End becomes 2.
  std::copy(commands + 1, commands + GameCommandQueue.End, commands);
  --GameCommandQueue.End;
}

bool IsCommandQueued(uint32_t id, uint32_t value) {
  // Outside a network game IssueCommand executes commands at once, so nothing is looked up there.
  if (!InNetworkGame()) return false;
  for (uint32_t i = 0; i < GameCommandQueue.End; ++i) {
    const GameCommand& c = GameCommandQueue.Commands[i];
    // The value may stand in any of the three arguments, so a small one such as 0 also matches
    // arguments that are merely unused.
    if (CommandId(c) == id && CommandParticipant(c) == LocalPlayerIndex &&
        (c.A == value || c.B == value || c.C == value))
      return true;
  }
  return false;
}

void ClearCommandQueue() { GameCommandQueue = {}; }

void IssueCommand(uint32_t a, uint32_t b, uint32_t c, uint32_t id) {
  // In a network game the caller sees no effect yet when this returns; the command waits in the
  // queue for a turn, and is lost if the queue is full. Otherwise its effects are complete on
  // return.
  if (InNetworkGame()) {
    PostCommand(a, b, c, id);
    return;
  }
  ExecuteGameCommand({id << 8 | (LocalPlayerIndex & 0xff), a, b, c});
}
