/*
 * Stamps the common fields into a header buffer the caller owns, reading time, date and computer
 * name through KernelVectors, whose clock entries must be set beforehand.
 */
#include "platform/resource_header.h"

#include <cstring>

#include "platform/kernel_vectors.h"

void WriteResourceHeader(uint8_t* header, uint32_t tag, uint32_t totalSize, uint32_t version) {
  std::memset(header, 0, RESOURCE_HEADER_SIZE);
  WriteU32(header + RH_TAG, tag);
  WriteU32(header + RH_TOTAL_SIZE, totalSize);
  WriteU32(header + RH_HEADER_MARK, 1);
  WriteU32(header + RH_VERSION, version);
  // Time and date are each read once, so the three copies agree.
  const uint32_t time = KernelVectors.ClockVectors.GetPackedTime();
  const uint32_t date = KernelVectors.ClockVectors.GetPackedDate();
  for (const uint32_t offset : {RH_TIME1, RH_TIME2, RH_TIME3}) WriteU32(header + offset, time);
  for (const uint32_t offset : {RH_DATE1, RH_DATE2, RH_DATE3}) WriteU32(header + offset, date);
  // Starts as zeros, so units the name routine leaves unwritten reach the header as 0.
  char16_t name[COMPUTER_NAME_BYTES / 2] = {};
  KernelVectors.ClockVectors.GetComputerNameText(name);
  for (uint32_t i = 0; i < COMPUTER_NAME_BYTES / 2; ++i) {
    WriteU16(header + RH_COMPUTER_NAME1 + 2 * i, name[i]);
    WriteU16(header + RH_COMPUTER_NAME2 + 2 * i, name[i]);
  }
}
