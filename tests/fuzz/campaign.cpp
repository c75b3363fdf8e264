// A 'cgn' campaign record: the check, then every lookup the front end makes
// through the entries it passed.
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/file_services.h"
#include "session/campaign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::vector<uint8_t> image(data, data + size);  // exactly sized, so a read past it is caught
  if (CheckCampaignRecord(image.data(), uint32_t(image.size()), u"level\\fuzz.cgn").Failed()) return 0;
  uint32_t sum = 0;
  int32_t level = ReadS32(image.data() + CGN_FIRST_LEVEL);
  for (uint32_t step = 0; step < 16; ++step) {  // a chain of next levels, as a campaign is played
    const uint8_t* entry = FindCampaignEntry(image.data(), uint32_t(image.size()), level);
    if (entry == nullptr) break;
    char16_t path[FILE_PATH_UNITS];
    if (CampaignEntryLevelPath(entry, path)) sum += path[6];
    level = CampaignNextLevel(entry, int32_t(step % 9));
  }
  return sum == 0xdeadbeef ? 1 : 0;
}
