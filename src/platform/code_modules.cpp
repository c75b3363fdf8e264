/*
 * Checks a module image, copies it to its own pages of the static pool, fills its import block
 * with the kernel services and makes the copy executable. ReadLayout does all the layout checking
 * up front; GetCodeModuleFunction later reads the same header fields from the copy without
 * repeating it, so it may be given only what LoadCodeModule returned. The Import functions turn
 * kernel results into the plain error numbers of the module contract, and the two Pcx calls turn
 * an export's numbers and out-pointers back into results.
 */
#include "platform/code_modules.h"

#include <cstring>

#include "host/code_pages.h"
#include "platform/kernel_vectors.h"
#include "platform/memory_manager.h"
#include "platform/resource_header.h"

namespace {

// 7 slots of 8 bytes, 56 in all, which a static_assert in the contract ties to the size of
// CodeModuleImports.
constexpr uint32_t kImportBlockBytes = FNC_IMPORT_COUNT * FNC_IMPORT_SLOT_BYTES;
constexpr uint32_t kExportBytes = 4;

// Offsets count from the module start. A value of this type returned by ReadLayout has passed
// every check there.
struct ModuleLayout {
  uint32_t total;
  uint32_t exportCount;
  uint32_t exportTable;
  uint32_t importBlock;
  uint32_t codeOffset;
  uint32_t codeSize;
};

// True when [offset, offset + length) lies behind the header and inside the module.
bool InsideModule(uint64_t offset, uint64_t length, uint32_t total) {
  // The sum is made in 64 bits, so an offset of 0xfffffff0 with a length of 0x20 exceeds the total
  // instead of wrapping to a small number.
  return offset >= RESOURCE_HEADER_SIZE && offset + length <= total;
}

bool Overlap(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength) {
  // Ranges that only touch do not overlap: 56 bytes at 512 end at 568, where the next range may
  // begin.
  return a < b + bLength && b < a + aLength;
}

// Reads and checks every offset and size before any of them is used.
Result<ModuleLayout> ReadLayout(const uint8_t* bytes, uint32_t size) {
  // The tag is read only after the header test has passed. Another kind of resource gets 0x62, a
  // damaged or foreign module 0x63.
  if (!HasResourceHeader(bytes, size) || ReadU32(bytes + RH_TAG) != TAG_FNC) return Failure(ERROR_NOT_CODE_MODULE);
  const ResourceHeaderView header{bytes};
  if (header.Dword(FNC_MUST_BE_ZERO) != 0 || header.Version() != FNC_VERSION_X86_64)
    return Failure(ERROR_BAD_CODE_MODULE);
  const ModuleLayout m{header.TotalSize(),           header.Dword(FNC_EXPORT_COUNT),
                       header.Dword(FNC_EXPORT_TABLE), header.Dword(FNC_IMPORT_BLOCK),
                       header.Dword(FNC_CODE_OFFSET),  header.Dword(FNC_CODE_SIZE)};
  // The stated total may be less than the bytes supplied; the surplus is never copied. The slot
  // alignment is tested as an offset, which holds in memory too because the copy starts on a page
  // boundary.
  const bool fits = m.total >= RESOURCE_HEADER_SIZE && m.total <= size &&
                    InsideModule(m.exportTable, uint64_t(m.exportCount) * kExportBytes, m.total) &&
                    InsideModule(m.importBlock, kImportBlockBytes, m.total) &&
                    m.importBlock % FNC_IMPORT_SLOT_BYTES == 0 && m.codeSize != 0 &&
                    InsideModule(m.codeOffset, m.codeSize, m.total) &&
                    // The loader writes the import block: it must not change code or exports.
                    !Overlap(m.importBlock, kImportBlockBytes, m.codeOffset, m.codeSize) &&
                    !Overlap(m.importBlock, kImportBlockBytes, m.exportTable, uint64_t(m.exportCount) * kExportBytes);
  if (!fits) return Failure(ERROR_BAD_CODE_MODULE);
  for (uint32_t i = 0; i < m.exportCount; ++i) {
    const uint32_t entry = ReadU32(bytes + m.exportTable + i * kExportBytes);
    // The first test keeps the subtraction from wrapping. With code at 600 and a size of 100,
    // entries 600 to 699 pass and 700 is refused.
    if (entry < m.codeOffset || entry - m.codeOffset >= m.codeSize) return Failure(ERROR_BAD_CODE_MODULE);
  }
  return m;
}

// Whole pages of the static pool, so that no other reservation ever shares a
// page that becomes executable.
Result<uint8_t*> ReserveCodePages(uint32_t size) {
  const uint64_t page = host::CodePageSize();
  // The address where the next reservation is expected to start; the padding below is worked out
  // from it.
  const uintptr_t next = reinterpret_cast<uintptr_t>(StaticPoolBase()) + StaticPoolUsed();
  // The outer remainder turns a full page of padding into 0 when the address is already aligned.
  // With 4096-byte pages, an address 100 bytes into a page needs 3996.
  const uint64_t padding = (page - next % page) % page;
  // Rounds up to whole pages, 5000 bytes to 8192, so that the tail of the last page belongs to
  // this module too.
  const uint64_t pages = (uint64_t(size) + page - 1) / page * page;
  // Compared in 64 bits before the sum is narrowed to 32 for the reservation.
  if (padding + pages >= STATIC_POOL_SIZE) return Failure(ERROR_TABLE_FULL);
  const Result<void*> reserved = KernelVectors.MemoryVectors.ReserveStatic(uint32_t(padding + pages));
  if (reserved.Failed()) return Status(reserved);
  const uintptr_t start = reinterpret_cast<uintptr_t>(reserved.value);
  const uintptr_t aligned = (start + page - 1) / page * page;
  // Aligning the address actually returned can use more than the planned padding if the block did
  // not start where expected; the module would then reach past its reservation.
  if (aligned + pages > start + padding + pages) return Failure(ERROR_TABLE_FULL);
  return reinterpret_cast<uint8_t*>(aligned);
}

uint32_t ErrorNumber(const Status& status) {
  if (status.Ok()) return 0;
  // A failure may carry the number 0, which a module would take for success, so it is given a
  // number of its own.
  return status.error != 0 ? status.error : ERROR_MEMORY_DAMAGED;
}

// The kernel services in the module contract.
uint32_t ImportAllocate(uint32_t size, void** address) {
  // Refused before the allocation, since a block whose address cannot be handed over could never
  // be freed.
  if (address == nullptr) return ERROR_MEMORY_DAMAGED;
  const Result<void*> block = KernelVectors.MemoryVectors.Allocate(size);
  // On failure the module's pointer keeps its old value; only the returned number tells.
  if (block.Ok()) *address = block.value;
  return ErrorNumber(block);
}

uint32_t ImportFree(void* address) { return ErrorNumber(KernelVectors.MemoryVectors.Free(address)); }

uint32_t ImportAllocateLargest(void** address, uint32_t* size) {
  if (address == nullptr || size == nullptr) return ERROR_MEMORY_DAMAGED;
  const Result<LargestBlock> block = KernelVectors.MemoryVectors.AllocateLargest();
  if (block.Ok()) {
    *address = block.value.address;
    *size = block.value.size;
  }
  return ErrorNumber(block);
}

uint32_t ImportShrink(uint32_t newSize, void* address) {
  return ErrorNumber(KernelVectors.MemoryVectors.Shrink(newSize, address));
}

// Looks the routine up in the vector table at each call, so modules already loaded follow a later
// change of the table.
uint32_t ImportPackedTime() { return KernelVectors.ClockVectors.GetPackedTime(); }
uint32_t ImportPackedDate() { return KernelVectors.ClockVectors.GetPackedDate(); }
void ImportComputerName(char16_t* destination) {
  if (destination != nullptr) KernelVectors.ClockVectors.GetComputerNameText(destination);
}

// Copied byte for byte over the import block, so the position of each member is the slot number
// the module uses.
constexpr CodeModuleImports kKernelImports = {.Allocate = ImportAllocate,
                                              .Free = ImportFree,
                                              .AllocateLargest = ImportAllocateLargest,
                                              .Shrink = ImportShrink,
                                              .GetPackedTime = ImportPackedTime,
                                              .GetPackedDate = ImportPackedDate,
                                              .GetComputerNameText = ImportComputerName};

// An export's own result: numbers at or above 256 are not error numbers of
// this system, so they count as a broken module.
Status ExportStatus(uint32_t error) {
  // For example 0x14 passes through unchanged, while 0x100 becomes 0x63.
  if (error == 0) return Success();
  return Failure(error < 0x100 ? error : ERROR_BAD_CODE_MODULE);
}

}  // namespace

Result<CodeModule*> LoadCodeModule(const void* resource, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(resource);
  const Result<ModuleLayout> layout = ReadLayout(bytes, size);
  if (layout.Failed()) return Status(layout);
  const ModuleLayout& m = layout.value;
  // Pool space is taken only once the layout has passed, so a refused module uses none.
  const Result<uint8_t*> copy = ReserveCodePages(m.total);
  if (copy.Failed()) return Status(copy);
  std::memcpy(copy.value, bytes, m.total);
  // Must follow the copy of the module, which would otherwise overwrite the slots with the bytes
  // from the file.
  std::memcpy(copy.value + m.importBlock, &kKernelImports, sizeof kKernelImports);
  // Written first, then read and execute only.
  if (!host::MakeExecutable(copy.value, m.total)) return Failure(ERROR_TABLE_FULL);
  return reinterpret_cast<CodeModule*>(copy.value);
}

Result<CodeModuleEntry> GetCodeModuleFunction(uint32_t exportNumber, const CodeModule* module) {
  if (module == nullptr) return Failure(ERROR_BAD_CODE_MODULE);
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  if (exportNumber >= ReadU32(base + FNC_EXPORT_COUNT)) return Failure(ERROR_BAD_CODE_MODULE);
  // Two steps: the header gives the table's offset, and the table gives the entry's offset from
  // the module start. Both were checked at load time.
  const uint32_t offset = ReadU32(base + ReadU32(base + FNC_EXPORT_TABLE) + exportNumber * kExportBytes);
  return reinterpret_cast<CodeModuleEntry>(reinterpret_cast<uintptr_t>(base + offset));
}

Result<GfxResource*> CallPcxDecoder(CodeModuleEntry decoder, const CodeModule* module, uint32_t byteCount,
                                    const uint8_t* bytes) {
  if (decoder == nullptr) return Failure(ERROR_BAD_CODE_MODULE);
  // Starts as null so that an export which reports success without storing an image is caught
  // below.
  void* image = nullptr;
  // The cast must match the export's real signature. Nothing here can check it, so the caller has
  // to pass the entry fetched as PCX_EXPORT_DECODE.
  const Status status = ExportStatus(reinterpret_cast<PcxDecodeExport>(decoder)(module, byteCount, bytes, &image));
  if (status.Failed()) return status;
  if (image == nullptr) return Failure(ERROR_BAD_CODE_MODULE);
  return static_cast<GfxResource*>(image);
}

Result<PcxFileBytes> CallPcxEncoder(CodeModuleEntry encoder, const CodeModule* module, const GfxResource* image) {
  if (encoder == nullptr) return Failure(ERROR_BAD_CODE_MODULE);
  void* pcx = nullptr;
  uint32_t size = 0;
  // Here the entry must be the one for PCX_EXPORT_ENCODE. The out values are used only when the
  // export reports success.
  const Status status = ExportStatus(reinterpret_cast<PcxEncodeExport>(encoder)(module, image, &pcx, &size));
  if (status.Failed()) return status;
  if (pcx == nullptr) return Failure(ERROR_BAD_CODE_MODULE);
  return PcxFileBytes{static_cast<uint8_t*>(pcx), size};
}
