/*
 * Packs the images a network host has chosen into one block for its clients, and on a client
 * unpacks, checks and installs such a block. The serving functions gather the current images,
 * MakeTransferBlock packs them and Serve gives the result to the transport. A client sets
 * FrontEndTransferKind when it begins to receive; PollLevelTransfer then runs PlaceTransferBlock
 * and, if that succeeds, Adopt, which moves the images into the globals and posts a menu command
 * that marks this player's record. StepCatalogueExchange drives the same path for the catalogue,
 * once the pictures are through.
 */
#include "ui/frontend/level_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "resources/archive_packing.h"
#include "resources/resource_files.h"
#include "session/campaign.h"
#include "session/level_files.h"
#include "session/level_session.h"
#include "session/net/lobby_protocol.h"
#include "session/net/lockstep_turns.h"
#include "session/net/net_peers.h"
#include "session/net/net_transport.h"
#include "ui/frontend/catalogue.h"
#include "ui/frontend/front_end.h"
#include "ui/frontend/menu_commands.h"
#include "ui/frontend/player_slots.h"
#include "world/terrain_queries.h"

// Owned through this pointer. Each replacement goes through ClearChosenField first, so the old
// field is released once and a failed load leaves none behind.
uint8_t* ChosenFieldImage = nullptr;
uint32_t ChosenFieldSize = 0;

namespace {

// Indices into ArchivePackers and ArchiveUnpackers, so packing and unpacking must use the same
// numbers.
constexpr uint32_t METHOD_HUFFMAN = 0, METHOD_MAP_CELLS = 2;
constexpr uint32_t CAMPAIGN_LIMIT = CGN_ENTRIES + CAMPAIGN_ENTRY_LIMIT * CAMPAIGN_ENTRY_BYTES;

// One part of a kind: its method, the bound of its unpacked size and where it goes.
enum class PartRole { CATALOGUE, LEVEL, CAMPAIGN, FIELD };
struct PartLayout {
  PartRole Role;
  uint32_t Method;
  uint32_t Limit;
};
constexpr PartLayout CATALOGUE_PART{PartRole::CATALOGUE, METHOD_HUFFMAN, GAME_CATALOGUE_BYTES};
constexpr PartLayout LEVEL_PART{PartRole::LEVEL, METHOD_HUFFMAN, TRANSFER_LEVEL_LIMIT};
constexpr PartLayout CAMPAIGN_PART{PartRole::CAMPAIGN, METHOD_HUFFMAN, CAMPAIGN_LIMIT};
constexpr PartLayout FIELD_PART{PartRole::FIELD, METHOD_MAP_CELLS, TRANSFER_FIELD_LIMIT};

struct KindLayout {
  uint32_t Count;
  // In the order the parts lie in the block, which is also the order in which MakeTransferBlock
  // expects them from its caller.
  PartLayout Parts[3];
};
// Index: the kind. A kind of one part has its unpacked size alone in front;
// the others a size per part, then a packed size per part.
constexpr KindLayout KIND_LAYOUTS[] = {
    {0, {}},
    {1, {CATALOGUE_PART}},
    {1, {LEVEL_PART}},
    {1, {FIELD_PART}},
    {3, {LEVEL_PART, CAMPAIGN_PART, FIELD_PART}},
    {2, {LEVEL_PART, FIELD_PART}},
};
constexpr uint32_t KIND_COUNT = sizeof(KIND_LAYOUTS) / sizeof(KIND_LAYOUTS[0]);

// The name serves error messages and the part checks; nothing is opened by it here. A campaign
// block is reported as the campaign even when its level or field is at fault, and a continuation
// as the level.
const char16_t* NameOfKind(uint32_t kind) {
  switch (kind) {
    case TRANSFER_KIND_CATALOGUE: return u"level\\level.dat";
    case TRANSFER_KIND_FIELD: return u"field.hex";
    case TRANSFER_KIND_CAMPAIGN: return u"campagne.hex";
    default: return u"level.hex";
  }
}

// A single part needs only 4 bytes, because its packed size is whatever follows them. Three parts
// need 24: unpacked sizes at 0, 4 and 8, packed sizes at 12, 16 and 20, the first part at 24.
uint32_t HeaderBytes(const KindLayout& layout) { return layout.Count == 1 ? 4 : 8 * layout.Count; }

void Release(void* block) {
  if (block != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(block));
}

// Requests at least one byte, so an empty part still gets a block of its own to store and release.
Result<uint8_t*> AllocateZeroed(uint32_t size) {
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(std::max(size, 1u));
  if (block.Failed()) return Failure(block.error);
  std::memset(block.value, 0, std::max(size, 1u));
  return static_cast<uint8_t*>(block.value);
}

bool IsClient() { return (NetRoleFlags & NET_ROLE_CLIENT) != 0; }
bool IsHost() { return (NetRoleFlags & NET_ROLE_HOST) != 0; }

// --- checks of the placed parts

// Every name of every list a bare name within its 64 bytes.
bool CatalogueNamesBare(const uint8_t* catalogue) {
  for (const CatalogueList list : {CATALOGUE_SAVES, CATALOGUE_LEVELS, CATALOGUE_CAMPAIGNS}) {
    if (list == CATALOGUE_SAVES) continue;  // a saved game's name is the text its player typed
    for (uint32_t i = 0; i < CatalogueCount(catalogue, list); ++i) {
      const uint8_t* entry = CatalogueEntry(catalogue, list, i);
      char16_t name[CATALOGUE_ENTRY_NAME_UNITS];
      uint32_t n = 0;
      for (; n < CATALOGUE_ENTRY_NAME_UNITS; ++n) {
        name[n] = char16_t(ReadU16(entry + 2 * n));
        if (name[n] == 0) break;
      }
      // Reaching the full length means that no terminator was found inside the name's field.
      if (n == CATALOGUE_ENTRY_NAME_UNITS || !IsBareCatalogueName(name, n)) return false;
    }
  }
  return true;
}

// The level's field name (offset at 0xb0) ends inside the level and is a
// name inside the game folder; `name` gets it.
bool LevelFieldName(const uint8_t* level, uint32_t size, char16_t name[FILE_PATH_UNITS]) {
  if (size < LEV_FIELD_NAME + 4) return false;
  const uint32_t at = ReadU32(level + LEV_FIELD_NAME);
  for (uint32_t n = 0; n < FILE_PATH_UNITS; ++n) {
    // Computed in 64 bits, so an offset near the top of the 32-bit range cannot wrap back into the
    // level. The two bytes about to be read must fit: with offset 100 and size 104, units 0 and 1
    // are read and unit 2 fails.
    if (uint64_t(at) + 2 * n + 2 > size) return false;
    name[n] = char16_t(ReadU16(level + at + 2 * n));
    // A terminator in first place is an empty name and is refused along with names the path check
    // rejects.
    if (name[n] == 0) return n > 0 && ValidateFileName(FILE_NAME_PATHS, name);
  }
  return false;
}

// Judges a part by its unpacked bytes and its exact unpacked size. The level needs the extra field
// name test because LoadChosenField later builds a file path from that name.
Status CheckPart(PartRole role, const uint8_t* data, uint32_t size, const char16_t* name) {
  switch (role) {
    case PartRole::CATALOGUE:
      if (!CheckGameCatalogue(data, size) || !CatalogueNamesBare(data)) return Failure(ERROR_TRANSFER_DAMAGED);
      return Success();
    case PartRole::LEVEL: {
      if (const Status checked = CheckLevelFile(data, size, name); checked.Failed()) return checked;
      char16_t field[FILE_PATH_UNITS];
      if (!LevelFieldName(data, size, field)) return Failure(ERROR_TRANSFER_DAMAGED);
      return Success();
    }
    case PartRole::CAMPAIGN: return CheckCampaignRecord(data, size, name);
    case PartRole::FIELD: return CheckFieldMap(data, size);
  }
  return Failure(ERROR_TRANSFER_DAMAGED);
}

// Returns the pointer itself by reference, so a new block can be stored in its slot at once and
// FreePlacedBlock finds it if a later step fails.
uint8_t*& SlotOf(PlacedBlock& placed, PartRole role) {
  switch (role) {
    case PartRole::CATALOGUE: return placed.Catalogue;
    case PartRole::LEVEL: return placed.Level;
    case PartRole::CAMPAIGN: return placed.Campaign;
    default: return placed.Field;
  }
}

// The catalogue has no size in PlacedBlock, as its block has one fixed size.
void SetPlacedSize(PlacedBlock& placed, PartRole role, uint32_t size) {
  if (role == PartRole::LEVEL) placed.LevelSize = size;
  if (role == PartRole::CAMPAIGN) placed.CampaignSize = size;
  if (role == PartRole::FIELD) placed.FieldSize = size;
}

// --- the host's side

uint8_t* ServedBlock = nullptr;

// Takes ownership of the block. The old one is withdrawn only after the new one has been made, so
// a failed packing leaves the transport's source as it was.
void Serve(Result<TransferBlock> block) {
  if (block.Failed()) return;  // the clients wait; the lobby's monitors end a session that stalls
  StopServingBlock();
  ServedBlock = block.value.Data;
  NetTransferSetSource(ServedBlock, block.value.Size);
}

// --- the client's side

void PostMenuCmd(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { RunMenuCommand(code, a, b, c); }

// A block that failed its checks: reported, and this machine leaves the game.
void RefuseBlock(const Status& failure) {
  // The reception is reset and the expected kind cleared first, so no later poll takes up the
  // refused block again.
  NetTransferReset();
  FrontEndTransferKind = TRANSFER_KIND_NONE;
  IgnoreFailure(ReportErrorVector(failure));
  LeaveFrontEnd();
}

// Moves the level, and the field if the block had one, out of `placed`. FreeSelectedLevel also
// frees the chosen field, so it must run before the new field is stored; the other way round it
// would release the field just received. A block with a level alone leaves no field chosen.
void AdoptLevel(PlacedBlock& placed) {
  FreeSelectedLevel();
  SelectedLevelImage = placed.Level;
  SelectedLevelSize = placed.LevelSize;
  placed.Level = nullptr;
  if (placed.Field != nullptr) {
    ChosenFieldImage = placed.Field;
    ChosenFieldSize = placed.FieldSize;
    placed.Field = nullptr;
  }
}

// Each pointer taken over is set to null in `placed`, because PollLevelTransfer frees whatever is
// left there afterwards. Without that the globals would point to released memory.
void Adopt(uint32_t kind, PlacedBlock& placed) {
  switch (kind) {
    case TRANSFER_KIND_CATALOGUE: {
      // The comparison needs this machine's own catalogue, so it comes before that catalogue is
      // freed and replaced.
      const LevelMask mask = CompareCatalogues(GameCatalogue, placed.Catalogue);
      FreeGameCatalogue();  // with the file names of this machine's saves, which the host's list does not name
      GameCatalogue = placed.Catalogue;
      placed.Catalogue = nullptr;
      // The three mask words fill the command's three arguments; MenuCmdCatalogueCompared stores
      // them in the record of the player who sent them.
      PostMenuCmd(MENU_CMD_CATALOGUE_COMPARED, mask.Words[0], mask.Words[1], mask.Words[2]);
      return;
    }
    case TRANSFER_KIND_LEVEL:
      AdoptLevel(placed);
      PostMenuCmd(MENU_CMD_LEVEL_IMAGE_RECEIVED);
      return;
    case TRANSFER_KIND_FIELD:
      ClearChosenField();
      ChosenFieldImage = placed.Field;
      ChosenFieldSize = placed.FieldSize;
      placed.Field = nullptr;
      PostMenuCmd(MENU_CMD_FIELD_RECEIVED);
      return;
    case TRANSFER_KIND_CAMPAIGN:
      AdoptLevel(placed);
      FreeCampaign();
      CampaignImage = placed.Campaign;
      CampaignImageSize = placed.CampaignSize;
      placed.Campaign = nullptr;
      PostMenuCmd(MENU_CMD_LEVEL_RECEIVED);
      // The campaign starts at its first level whatever current level the received record holds.
      // This must precede the path lookup, which goes by the current level.
      WriteU32(const_cast<uint8_t*>(CampaignImage) + CGN_CURRENT_LEVEL, ReadU32(CampaignImage + CGN_FIRST_LEVEL));
      // Checked: the first level has an entry with a bare name.
      (void)CampaignCurrentLevelPath(LevelPath);
      AssignLevelSlots();
      return;
    case TRANSFER_KIND_CONTINUATION:
      AdoptLevel(placed);
      PostMenuCmd(MENU_CMD_LEVEL_RECEIVED);
      AssignLevelSlots();
      return;
    default:
      return;
  }
}

// The flags of the other machines arrive through MenuCmdCatalogueCompared, so this turns true only
// after their commands have run here.
bool EveryRecordCompared() {
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < count; ++i)
    if ((PlayerSetupTable[i].LobbyFlags[0] & LOBBY_CATALOGUE_COMPARED) == 0) return false;
  return true;
}

// The exchange begins with the players' pictures, before anything else.
bool PicturesPending() {
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  for (uint32_t i = 0; i < count; ++i)
    if ((PlayerSetupTable[i].PictureFlags & PICTURE_BLOCK_READY) == 0) return true;
  return false;
}

}  // namespace

// Steps by the slot size but compares the entry size. The multiplication is done in 64 bits so
// that a large index cannot wrap.
bool FindEqualCatalogueEntry(uint32_t count, const uint8_t* list, const uint8_t* entry) {
  for (uint32_t i = 0; i < count; ++i)
    if (std::memcmp(list + uint64_t(i) * CATALOGUE_SLOT_BYTES, entry, CATALOGUE_ENTRY_BYTES) == 0) return true;
  return false;
}

// The mask is indexed by the received list, not by this machine's own, since the host names a
// level by its place in the list it sent. If received level 37 is also listed here, bit 5 of word
// 1 is set.
LevelMask CompareCatalogues(const uint8_t* previous, const uint8_t* received) {
  LevelMask mask{};
  if (previous == nullptr || received == nullptr) return mask;
  const uint32_t own = CatalogueCount(previous, CATALOGUE_LEVELS);
  const uint8_t* ownList = own > 0 ? CatalogueEntry(previous, CATALOGUE_LEVELS, 0) : nullptr;
  // Levels past the mask's range stay unmarked, which makes them count as absent and so to be
  // sent.
  const uint32_t levels = std::min(CatalogueCount(received, CATALOGUE_LEVELS), LEVEL_MASK_LEVELS);
  for (uint32_t i = 0; i < levels; ++i)
    if (ownList != nullptr && FindEqualCatalogueEntry(own, ownList, CatalogueEntry(received, CATALOGUE_LEVELS, i)))
      mask.Words[i / 32] |= 1u << (i % 32);
  return mask;
}

// Packs the parts one behind the other after the header. The caller keeps its images and owns the
// returned block, so the originals may change or be freed while the block is served. The number of
// parts must match the kind exactly.
Result<TransferBlock> MakeTransferBlock(uint32_t kind, const TransferPart* parts, uint32_t partCount) {
  if (kind == 0 || kind >= KIND_COUNT || partCount != KIND_LAYOUTS[kind].Count) return Failure(ERROR_TRANSFER_DAMAGED);
  const KindLayout& layout = KIND_LAYOUTS[kind];
  uint64_t capacity = HeaderBytes(layout);
  // Room for the worst case: twice each part's size plus the fixed overhead of both methods,
  // whichever is used. The sum is kept in 64 bits and refused below if it does not fit a 32-bit
  // size.
  for (uint32_t i = 0; i < partCount; ++i) capacity += HUFFMAN_MIN_STORED_SIZE + MAP_CELLS_PREFIX_SIZE + 2 * uint64_t(parts[i].Size);
  if (capacity > 0xffffffffu) return Failure(ERROR_TRANSFER_DAMAGED);
  const Result<uint8_t*> block = AllocateZeroed(uint32_t(capacity));
  if (block.Failed()) return Failure(block.error);
  uint8_t* out = block.value;
  uint32_t at = HeaderBytes(layout);
  for (uint32_t i = 0; i < partCount; ++i) {
    // Each packer is given only the room still left behind the parts already written.
    const Result<uint32_t> packed =
        ArchivePackers[layout.Parts[i].Method](uint32_t(capacity) - at, out + at, parts[i].Size, parts[i].Data);
    if (packed.Failed()) {
      Release(out);
      return Failure(packed.error);
    }
    WriteU32(out + 4 * i, parts[i].Size);
    // With a single part this word would lie on top of the packed data, which starts right after
    // its one size.
    if (layout.Count > 1) WriteU32(out + 4 * (layout.Count + i), packed.value);
    at += packed.value;
  }
  return TransferBlock{out, at};
}

// Works on a partly filled block too, since Release skips null pointers. Clearing the structure
// afterwards makes a second call harmless.
void FreePlacedBlock(PlacedBlock& placed) {
  for (uint8_t* part : {placed.Catalogue, placed.Level, placed.Campaign, placed.Field}) Release(part);
  placed = {};
}

// Unpacks and checks part by part into blocks of its own and leaves the globals alone, so the
// images in use survive until Adopt. The first part that fails frees the earlier ones as well.
Status PlaceTransferBlock(uint32_t kind, const uint8_t* block, uint32_t size, PlacedBlock& placed) {
  placed = {};
  const char16_t* name = kind < KIND_COUNT ? NameOfKind(kind) : NameOfKind(0);
  // Whatever failed (a bound, an allocation, a check), the error names what the block held.
  const auto damaged = [&] {
    FreePlacedBlock(placed);
    SetErrorParameterName(name);
    return Failure(ERROR_TRANSFER_DAMAGED);
  };
  if (kind == 0 || kind >= KIND_COUNT || block == nullptr) return damaged();
  const KindLayout& layout = KIND_LAYOUTS[kind];
  const uint32_t header = HeaderBytes(layout);
  if (size < header) return damaged();
  // Kept in 64 bits so that adding a packed size read from the block cannot wrap past the bound
  // below.
  uint64_t at = header;
  for (uint32_t i = 0; i < layout.Count; ++i) {
    const PartLayout& part = layout.Parts[i];
    const uint32_t unpacked = ReadU32(block + 4 * i);
    // The header was found to fit above, so the subtraction for a single part cannot go below
    // zero.
    const uint64_t packed = layout.Count == 1 ? size - at : ReadU32(block + 4 * (layout.Count + i));
    // The limit is tested before the allocation, so a wrong size word cannot ask for more memory
    // than its part may take.
    if (unpacked > part.Limit || at + packed > size) return damaged();
    // A catalogue is a whole block of its own, whatever part of it is used.
    const uint32_t room = part.Role == PartRole::CATALOGUE ? GAME_CATALOGUE_BYTES : unpacked;
    const Result<uint8_t*> target = AllocateZeroed(room);
    if (target.Failed()) return damaged();
    // Stored before unpacking, so that damaged() releases this block too when the unpacking or the
    // check fails.
    SlotOf(placed, part.Role) = target.value;
    SetPlacedSize(placed, part.Role, unpacked);
    if (ArchiveUnpackers[part.Method](unpacked, target.value, uint32_t(packed), block + at).Failed())
      return damaged();
    // The check's own error is dropped; the caller sees the one transfer error with the name of
    // the kind.
    if (CheckPart(part.Role, target.value, unpacked, name).Failed()) return damaged();
    at += packed;
  }
  return Success();
}

// Each kind needs the selected level, even when only the field is sent. If an image the kind needs
// is not loaded, the call changes nothing and an earlier block stays served.
void ServeTransferBlock(uint32_t kind) {
  if (SelectedLevelImage == nullptr) return;
  const TransferPart level{SelectedLevelImage, SelectedLevelSize};
  const TransferPart field{ChosenFieldImage, ChosenFieldSize};
  switch (kind) {
    case TRANSFER_KIND_LEVEL: return Serve(MakeTransferBlock(kind, &level, 1));
    case TRANSFER_KIND_FIELD:
      if (ChosenFieldImage == nullptr) return;
      return Serve(MakeTransferBlock(kind, &field, 1));
    case TRANSFER_KIND_CAMPAIGN: {
      if (CampaignImage == nullptr || ChosenFieldImage == nullptr) return;
      const TransferPart parts[] = {level, {CampaignImage, CampaignImageSize}, field};
      return Serve(MakeTransferBlock(kind, parts, 3));
    }
    case TRANSFER_KIND_CONTINUATION: {
      if (ChosenFieldImage == nullptr) return;
      const TransferPart parts[] = {level, field};
      return Serve(MakeTransferBlock(kind, parts, 2));
    }
    default: return;
  }
}

void ServeCatalogueBlock() {
  if (GameCatalogue == nullptr) return;
  // Only the used part is packed; the receiver allocates the full catalogue size and leaves the
  // rest zero.
  const TransferPart catalogue{GameCatalogue, CatalogueUsedSize(GameCatalogue)};
  Serve(MakeTransferBlock(TRANSFER_KIND_CATALOGUE, &catalogue, 1));
}

// The transport loses its source before the memory is released, so it is not left pointing at a
// freed block. May be called with nothing served.
void StopServingBlock() {
  NetTransferSetSource(nullptr, 0);
  Release(ServedBlock);
  ServedBlock = nullptr;
}

// False means a block is still awaited. True also follows a refused block, because nothing more is
// expected after it.
bool PollLevelTransfer() {
  if (FrontEndTransferKind == TRANSFER_KIND_NONE) return true;
  const Result<NetTransferBlock> block = NetTransferPoll();
  if (block.Failed()) return false;
  const uint32_t kind = FrontEndTransferKind;
  PlacedBlock placed{};
  if (const Status status = PlaceTransferBlock(kind, block.value.data, block.value.size, placed); status.Failed()) {
    RefuseBlock(status);
    return true;
  }
  // The received block is read by PlaceTransferBlock, so the reset waits until the parts have been
  // unpacked.
  NetTransferReset();
  FrontEndTransferKind = TRANSFER_KIND_NONE;
  Adopt(kind, placed);
  FreePlacedBlock(placed);
  return true;
}

// Called repeatedly until it returns true. In a network game it first waits for the pictures; then
// record 0's flag shows whether this machine has already built its catalogue and begun serving or
// receiving, so that happens once.
bool StepCatalogueExchange() {
  const bool network = NetRoleFlags != 0;
  if (network && PicturesPending()) {
    if (!IsClient()) return false;
    const Result<NetTransferBlock> block = NetTransferPoll();
    if (block.Failed()) return false;
    // A damaged picture block leaves the pictures out; the exchange goes on.
    (void)TakeCombinedPictureBlock(block.value.data, block.value.size);
    PostMenuCmd(MENU_CMD_PICTURES_RECEIVED);
    NetTransferReset();
    return false;
  }
  const uint32_t count = std::min(PlayerSetupCount.load(), MAX_PARTICIPANTS);
  // Keeps the compared mark and drops the other lobby flags, so marks from an earlier level or
  // briefing do not count for the next choice. At least record 0 is covered when no record is in
  // use.
  for (uint32_t i = 0; i < std::max(count, 1u); ++i) PlayerSetupTable[i].LobbyFlags[0] &= LOBBY_CATALOGUE_COMPARED;
  if (!network) {
    // Alone: the first step builds the catalogue (saves made since are listed), the second finds it complete.
    if ((PlayerSetupTable[0].LobbyFlags[0] & LOBBY_CATALOGUE_COMPARED) != 0) return true;
    PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_CATALOGUE_COMPARED;
    FatalErrorVector(BuildGameCatalogue());
    return false;
  }
  if (!EveryRecordCompared()) {
    (void)PollLevelTransfer();
    if ((PlayerSetupTable[0].LobbyFlags[0] & LOBBY_CATALOGUE_COMPARED) != 0) return false;
    PlayerSetupTable[0].LobbyFlags[0] |= LOBBY_CATALOGUE_COMPARED;
    // The catalogue is built before the reception begins, since CompareCatalogues later needs this
    // machine's own list.
    FatalErrorVector(BuildGameCatalogue());
    if (IsClient()) {
      NetTransferBeginReceive();
      FrontEndTransferKind = TRANSFER_KIND_CATALOGUE;
    } else {
      ServeCatalogueBlock();  // as built, before the page writes into it
    }
    return false;
  }
  // By now each record in use has its mark, so no client still needs the served catalogue.
  if (IsHost()) StopServingBlock();
  return true;
}

// Drops the old field first, so after any failure no field is chosen. The level names the file,
// but its extension is replaced by that of the field file; the image is kept only once the field
// map check has passed.
Status LoadChosenField() {
  ClearChosenField();
  char16_t name[FILE_PATH_UNITS];
  if (SelectedLevelImage == nullptr || !LevelFieldName(SelectedLevelImage, SelectedLevelSize, name))
    return Failure(ERROR_LEVEL_DAMAGED);
  SetNameExtension(name, u"fld");
  const Result<LoadedFile> file = LoadFileAllocSized(name);
  if (file.Failed()) return file;
  if (const Status checked = CheckFieldMap(file.value.data, file.value.size); checked.Failed()) {
    Release(file.value.data);
    return checked;
  }
  ChosenFieldImage = static_cast<uint8_t*>(file.value.data);
  ChosenFieldSize = file.value.size;
  return Success();
}

void ClearChosenField() {
  Release(ChosenFieldImage);
  ChosenFieldImage = nullptr;
  ChosenFieldSize = 0;
}

// The field belongs to the level, so a caller that wants to set a new field must do so after this
// call.
void FreeSelectedLevel() {
  ClearChosenField();
  Release(SelectedLevelImage);
  SelectedLevelImage = nullptr;
  SelectedLevelSize = 0;
}
