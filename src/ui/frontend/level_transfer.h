// The blocks a network host serves its clients before a game (its catalogue,
// the chosen level, the level's field, a campaign with its level and field,
// the level after a game) and the client's placing of them: every block is
// checked whole, and placed only once every part is, so a damaged block
// replaces nothing. Also the level mask by which a client tells the host
// which of its listed levels it already has.
#pragma once

#include <cstdint>

#include "platform/result.h"

// What a client expects from the host's block transfer (FrontEndTransferKind).
enum : uint32_t {
  TRANSFER_KIND_NONE = 0,
  TRANSFER_KIND_CATALOGUE = 1,
  TRANSFER_KIND_LEVEL = 2,
  TRANSFER_KIND_FIELD = 3,
  TRANSFER_KIND_CAMPAIGN = 4,      // level, campaign and field
  TRANSFER_KIND_CONTINUATION = 5,  // level and field, after a game
};

// Bounds of the unpacked parts a host may send.
constexpr uint32_t TRANSFER_LEVEL_LIMIT = 8u << 20;
constexpr uint32_t TRANSFER_FIELD_LIMIT = 32u << 20;
constexpr uint32_t ERROR_TRANSFER_DAMAGED = 0x06;  // the read error, naming what the block held

constexpr uint32_t LEVEL_MASK_WORDS = 3;
constexpr uint32_t LEVEL_MASK_LEVELS = 32 * LEVEL_MASK_WORDS;  // only the first 96 levels can be marked

// The chosen level's field, held beside SelectedLevelImage (freed with it);
// the level session takes it in place of reading the field file.
extern uint8_t* ChosenFieldImage;
extern uint32_t ChosenFieldSize;

// Whether one of the `count` 256-byte entries of `list` equals `entry` in all its bytes.
bool FindEqualCatalogueEntry(uint32_t count, const uint8_t* list, const uint8_t* entry);
// Bit i: level i of `received` (of its first 96) is listed, byte for byte,
// in `previous`; all clear without a previous catalogue.
struct LevelMask {
  uint32_t Words[LEVEL_MASK_WORDS];
};
LevelMask CompareCatalogues(const uint8_t* previous, const uint8_t* received);

// A block as the host serves it: {the sizes}, then the parts packed one
// behind the other. Parts in kind order: catalogue; level; field; level,
// campaign, field; level, field.
struct TransferPart {
  const uint8_t* Data;
  uint32_t Size;
};
struct TransferBlock {
  uint8_t* Data;  // MemoryVectors block; null on failure
  uint32_t Size;
};
Result<TransferBlock> MakeTransferBlock(uint32_t kind, const TransferPart* parts, uint32_t partCount);

// The parts of a received block, each in a block of its own (MemoryVectors):
// every size within its bound, every part inside the block and unpacking to
// exactly its size, and each part passing its own checks (the catalogue's
// offsets and bare names, the level checks and a bare level with its field
// named inside the game folder, the field map, the campaign record).
struct PlacedBlock {
  uint8_t* Catalogue;
  uint8_t* Level;
  uint32_t LevelSize;
  uint8_t* Campaign;
  uint32_t CampaignSize;
  uint8_t* Field;
  uint32_t FieldSize;
};
// Failure: error 6 naming what the block held, nothing kept.
Status PlaceTransferBlock(uint32_t kind, const uint8_t* block, uint32_t size, PlacedBlock& placed);
void FreePlacedBlock(PlacedBlock& placed);

// The host: the block made from the chosen level (and field, campaign) and
// served until StopServingBlock; a block that cannot be made is not served.
void ServeTransferBlock(uint32_t kind);
void ServeCatalogueBlock();
void StopServingBlock();

// One step of the client's reception (nothing while FrontEndTransferKind is 0
// or the block is not complete): the block placed by its kind, the old images
// replaced, the transfer reset and the kind's menu command posted. A damaged
// block is reported (error box) and the client leaves the network game as
// with Alt+q. True when nothing is expected any more.
bool PollLevelTransfer();

// One step of the catalogue exchange before the catalogue page; true once
// every setup record has compared the host's catalogue (in single player at
// the second step).
bool StepCatalogueExchange();

// The chosen level's field: from the field file the level names (the
// current field path), and freed.
Status LoadChosenField();
void ClearChosenField();
// SelectedLevelImage and its field freed.
void FreeSelectedLevel();
