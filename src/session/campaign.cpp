/*
 * Loads a campaign record, checks it whole and answers which level file it names.
 * LoadCampaignRecord puts an image into the shared CampaignImage and CampaignImageSize only after
 * CheckCampaignRecord has passed it; CampaignCurrentLevelPath then looks up the current level's
 * entry in that image and builds its path. An entry's name is tested at loading and again when a
 * path is built, so only bare names end up in a path.
 */
#include "session/campaign.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/error_vectors.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "platform/resource_header.h"
#include "resources/resource_files.h"
#include "session/level_session.h"

namespace {

bool IsNameUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// The length of a terminated name inside `units`, or `units` when it runs on.
uint32_t FieldNameLength(const uint8_t* field, uint32_t units) {
  uint32_t n = 0;
  while (n < units && ReadU16(field + 2 * n) != 0) ++n;
  return n;
}

// A field without a terminator fails, so a good name has at most CE_FILE_NAME_UNITS - 1 units; the
// loop copies the stored name into units for the name test.
bool EntryNameGood(const uint8_t* entry) {
  const uint32_t n = FieldNameLength(entry + CE_FILE_NAME, CE_FILE_NAME_UNITS);
  if (n == CE_FILE_NAME_UNITS) return false;
  char16_t name[CE_FILE_NAME_UNITS];
  for (uint32_t i = 0; i < n; ++i) name[i] = char16_t(ReadU16(entry + CE_FILE_NAME + 2 * i));
  return IsBareCatalogueName(name, n);
}

void Append(char16_t* to, uint32_t& n, const char16_t* text) {
  while (*text != 0) to[n++] = *text++;
}

}  // namespace

bool IsBareCatalogueName(const char16_t* name, uint32_t units) {
  uint32_t n = 0;
  while (n < units && IsNameUnit(name[n])) ++n;
  if (n == 0) return false;
  // One dot is accepted only behind a name unit and only at the very end: "map." passes, while
  // "map.." and "a.b" stop short of `units` and fail.
  if (n < units && name[n] == u'.') ++n;
  return n == units;
}

Status CheckCampaignRecord(const uint8_t* image, uint32_t size, const char16_t* name) {
  auto damaged = [&] {
    SetErrorParameterName(name);
    return Failure(ERROR_CAMPAIGN_DAMAGED);
  };
  if (image == nullptr || size < CGN_ENTRIES || ReadU32(image + RH_TAG) != TAG_CGN) return damaged();
  const uint32_t count = ReadU32(image + CGN_ENTRY_COUNT);
  // Dividing the space left keeps a huge count from wrapping a multiplication. A size of 0x500
  // leaves 0x300 bytes for entries, so a count of 2 is the most that passes.
  if (count == 0 || count > (size - CGN_ENTRIES) / CAMPAIGN_ENTRY_BYTES) return damaged();
  for (uint32_t i = 0; i < count; ++i)
    if (!EntryNameGood(image + CGN_ENTRIES + i * CAMPAIGN_ENTRY_BYTES)) return damaged();
  if (FindCampaignEntry(image, size, ReadS32(image + CGN_FIRST_LEVEL)) == nullptr) return damaged();
  return Success();
}

const uint8_t* FindCampaignEntry(const uint8_t* image, uint32_t size, int32_t level) {
  if (image == nullptr || size < CGN_ENTRIES) return nullptr;
  const uint32_t count = ReadU32(image + CGN_ENTRY_COUNT);
  // Each entry's end is worked out in 64 bits and held against the size, so the scan stops at the
  // last entry that fits even if the count says more. With duplicate ids the first entry wins.
  for (uint32_t i = 0; i < count && CGN_ENTRIES + uint64_t(i + 1) * CAMPAIGN_ENTRY_BYTES <= size; ++i) {
    const uint8_t* entry = image + CGN_ENTRIES + i * CAMPAIGN_ENTRY_BYTES;
    if (ReadS32(entry + CE_LEVEL_ID) == level) return entry;
  }
  return nullptr;
}

int32_t CampaignNextLevel(const uint8_t* entry, int32_t outcome) {
  // Outcome 8 would already read the first film number behind the eight ids.
  if (outcome < 0 || outcome >= int32_t(CAMPAIGN_OUTCOMES)) return -1;
  return ReadS32(entry + CE_NEXT_LEVEL + 4 * uint32_t(outcome));
}

bool CampaignEntryLevelPath(const uint8_t* entry, char16_t* path) {
  if (!EntryNameGood(entry)) return false;
  uint32_t n = 0;
  Append(path, n, u"level\\");
  for (uint32_t i = 0; ReadU16(entry + CE_FILE_NAME + 2 * i) != 0; ++i)
    path[n++] = char16_t(ReadU16(entry + CE_FILE_NAME + 2 * i));
  path[n] = 0;
  return SetExtensionTag(TAG_LEV, path) != nullptr;
}

Status LoadCampaignRecord(const char16_t* path) {
  const Result<LoadedFile> file = LoadFileAllocSized(path);
  if (file.Failed()) return file;
  auto* image = static_cast<uint8_t*>(file.value.data);
  if (const Status checked = CheckCampaignRecord(image, file.value.size, path); checked.Failed()) {
    IgnoreFailure(KernelVectors.MemoryVectors.Free(image));
    return checked;
  }
  if (CampaignImage != nullptr) IgnoreFailure(KernelVectors.MemoryVectors.Free(const_cast<uint8_t*>(CampaignImage)));
  WriteU32(image + CGN_CURRENT_LEVEL, ReadU32(image + CGN_FIRST_LEVEL));
  CampaignImage = image;
  CampaignImageSize = file.value.size;
  return Success();
}

bool CampaignCurrentLevelPath(char16_t* path) {
  if (CampaignImage == nullptr) return false;
  const uint8_t* entry =
      FindCampaignEntry(CampaignImage, CampaignImageSize, ReadS32(CampaignImage + CGN_CURRENT_LEVEL));
  return entry != nullptr && CampaignEntryLevelPath(entry, path);
}
