// fncwrap: wraps freestanding x86-64 code into a 'fnc' code module.
//
//   fncwrap <linked.elf> <flat.bin> <output.fnc> <export 0 symbol> [<export 1 symbol> ...]
//
// The ELF (linked from address 0 with --emit-relocs) gives the export symbols
// and proves the code needs no loader relocation: nothing writable, nothing
// but references relative to the instruction. The flat image (objcopy -O
// binary of the same ELF) becomes the module's code.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/code_module_abi.h"
#include "platform/resource_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These values are fixed by the ELF format and its x86-64 supplement.
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint64_t SHF_WRITE = 0x1;
constexpr uint64_t SHF_ALLOC = 0x2;
constexpr uint64_t SHF_EXECINSTR = 0x4;
constexpr uint16_t EM_X86_64 = 62;
// The symbol type is the low four bits of a symbol's info byte; the binding sits in the high four.
constexpr uint8_t STT_FUNC = 2;
// Relocations the static link resolved for good: relative to the instruction.
constexpr uint32_t R_X86_64_PC32 = 2, R_X86_64_PLT32 = 4, R_X86_64_PC16 = 13, R_X86_64_PC8 = 15,
                   R_X86_64_PC64 = 24;

// The code is linked from address 0, so starting it at a multiple of 64 keeps its internal
// alignments up to 64 whenever the module itself lies on such a boundary.
constexpr uint32_t kCodeAlignment = 64;

// One section header in host form. The name is filled in a second pass, since the table that holds
// the names is itself a section.
struct Section {
  uint32_t nameOffset;
  std::string name;
  uint32_t type;
  uint64_t flags, address, offset, size, link, info, entrySize;
};

// Returns false so that a check can report and give up in one statement.
bool Fail(const std::string& message) {
  std::fprintf(stderr, "fncwrap: %s\n", message.c_str());
  return false;
}

bool ReadFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

uint64_t Read64(const uint8_t* p) { return uint64_t(ReadU32(p)) | (uint64_t(ReadU32(p + 4)) << 32); }

// The caller fills bytes and then calls Parse; the other checks rely on the sections it builds.
// Every offset read from the file has to pass Has before it is followed.
struct Elf {
  Bytes bytes;
  std::vector<Section> sections;

  // Written as a subtraction because offset + size could wrap. With 100 bytes, offset 90 and a
  // size of 2^64 - 1, the sum would be 89 and pass; here the size is compared with 10. The first
  // test keeps the subtraction from going below zero.
  bool Has(uint64_t offset, uint64_t size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }

  bool Parse() {
    // The literal is split because 'E' is a hex digit and would otherwise join the escape. The
    // bytes 2 and 1 after the magic mean 64-bit and little-endian.
    if (!Has(0, 64) || std::memcmp(bytes.data(), "\x7f" "ELF\x02\x01", 6) != 0)
      return Fail("not a little-endian 64-bit ELF file");
    if (ReadU16(&bytes[18]) != EM_X86_64) return Fail("not x86-64 code");
    // From the ELF header: where the section table starts, then the size of its entries, their
    // count and the index of the section holding the names.
    const uint64_t table = Read64(&bytes[40]);
    const uint32_t entrySize = ReadU16(&bytes[58]), count = ReadU16(&bytes[60]), names = ReadU16(&bytes[62]);
    if (entrySize != 64 || !Has(table, uint64_t(count) * 64) || names >= count) return Fail("bad section table");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* s = &bytes[table + i * 64];
      sections.push_back({ReadU32(s), {}, ReadU32(s + 4), Read64(s + 8), Read64(s + 16), Read64(s + 24),
                          Read64(s + 32), ReadU32(s + 40), ReadU32(s + 44), Read64(s + 56)});
    }
    // The reference stays valid because the vector no longer grows. The table must end in a zero
    // byte, so that every name taken from it below ends inside it.
    const Section& nameTable = sections[names];
    if (!Has(nameTable.offset, nameTable.size) || nameTable.size == 0 ||
        bytes[nameTable.offset + nameTable.size - 1] != 0)
      return Fail("bad section names");
    for (Section& s : sections) {
      if (s.nameOffset >= nameTable.size) return Fail("bad section name");
      s.name = reinterpret_cast<const char*>(&bytes[nameTable.offset + s.nameOffset]);
    }
    return true;
  }

  // Code and constants only, and every relocation already resolved.
  bool CheckLoadable(uint64_t& imageEnd) const {
    // Becomes the highest end address of the loaded sections, which Wrap compares with the size of
    // the flat image.
    imageEnd = 0;
    for (const Section& s : sections) {
      // Sections without the alloc flag, such as debugging information, never reach memory and may
      // contain anything.
      if ((s.flags & SHF_ALLOC) != 0 && s.size != 0) {
        // A NOBITS section has no bytes in the file, so the module could not carry it.
        if ((s.flags & SHF_WRITE) != 0 || s.type == SHT_NOBITS) return Fail("writable data in " + s.name);
        if (s.name.starts_with(".got") || s.name.starts_with(".plt") || s.name == ".dynamic")
          return Fail("the code needs a loader table: " + s.name);
        // A maximum, because the section table need not be in address order.
        imageEnd = std::max(imageEnd, s.address + s.size);
      }
      // x86-64 uses relocation entries with an explicit addend, so this older form is not expected
      // at all.
      if (s.type == SHT_REL) return Fail("unexpected relocation table " + s.name);
      if (s.type == SHT_RELA && !CheckRelocations(s)) return false;
    }
    return true;
  }

  bool CheckRelocations(const Section& table) const {
    // A table that names no target section belongs to the dynamic loader, and none runs for a
    // module.
    if (table.info == 0 || table.info >= sections.size()) return Fail("loader relocations in " + table.name);
    if ((sections[table.info].flags & SHF_ALLOC) == 0) return true;  // debugging information
    if (table.entrySize != 24 || !Has(table.offset, table.size)) return Fail("bad relocation table " + table.name);
    for (uint64_t at = table.offset; at < table.offset + table.size; at += 24) {
      // The low half of the info field is the type, the high half the symbol index. A relative
      // reference stays right wherever the code is loaded, because both its ends move together.
      // Type 1, a 64-bit absolute address, would be wrong at any other base and is refused.
      const uint32_t type = uint32_t(Read64(&bytes[at + 8]));
      if (type != R_X86_64_PC32 && type != R_X86_64_PLT32 && type != R_X86_64_PC16 && type != R_X86_64_PC8 &&
          type != R_X86_64_PC64)
        return Fail("relocation of type " + std::to_string(type) + " in " + table.name +
                    " would need the loader: the code is not position independent");
    }
    return true;
  }

  // The address of a function defined in executable code.
  bool FindFunction(const std::string& name, uint64_t& address) const {
    for (const Section& table : sections) {
      // The link field of a symbol table names the section with its strings.
      if (table.type != SHT_SYMTAB || table.link >= sections.size() || !Has(table.offset, table.size)) continue;
      const Section& strings = sections[table.link];
      for (uint64_t at = table.offset; at + 24 <= table.offset + table.size; at += 24) {
        const uint64_t nameAt = strings.offset + ReadU32(&bytes[at]);
        const uint16_t index = ReadU16(&bytes[at + 6]);
        // The terminating zero is compared too, so a name does not match a longer symbol that
        // merely begins with it.
        if (!Has(nameAt, name.size() + 1) || std::memcmp(&bytes[nameAt], name.c_str(), name.size() + 1) != 0)
          continue;
        // Index 0 marks an undefined symbol, and the reserved indices, such as the one for
        // absolute symbols, lie beyond the section count. The first symbol of that name decides:
        // if it is no function, the search ends with an error.
        if ((bytes[at + 4] & 0xf) != STT_FUNC || index == 0 || index >= sections.size() ||
            (sections[index].flags & SHF_EXECINSTR) == 0)
          return Fail(name + " is not a function in the code");
        address = Read64(&bytes[at + 8]);
        return true;
      }
    }
    return Fail("no export symbol " + name);
  }
};

// Rounds up to a multiple: 524 with alignment 64 gives 576, and 576 stays 576.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Lays out the module as header, export table, import block and code. On failure the module may be
// partly filled and must not be written.
bool Wrap(const Elf& elf, const Bytes& code, const std::vector<std::string>& exports, Bytes& module) {
  uint64_t imageEnd = 0;
  if (!elf.CheckLoadable(imageEnd)) return false;
  // A flat image begins at the lowest loaded address, so its size equals the end address only if
  // the code starts at 0. The symbol addresses used below are offsets into the image for that
  // reason.
  if (imageEnd != code.size() || code.empty()) return Fail("the flat image does not match the linked code");
  const uint32_t exportTable = RESOURCE_HEADER_SIZE;
  const uint32_t importBlock = AlignUp(exportTable + 4 * uint32_t(exports.size()), FNC_IMPORT_SLOT_BYTES);
  const uint32_t codeOffset = AlignUp(importBlock + FNC_IMPORT_COUNT * FNC_IMPORT_SLOT_BYTES, kCodeAlignment);
  const uint32_t total = codeOffset + uint32_t(code.size());
  // The gaps and the import block stay zero; the loader fills the imports later.
  module.assign(total, 0);
  WriteResourceHeader(module.data(), TAG_FNC, total, FNC_VERSION_X86_64);
  WriteU32(&module[FNC_EXPORT_COUNT], uint32_t(exports.size()));
  WriteU32(&module[FNC_MUST_BE_ZERO], 0);
  WriteU32(&module[FNC_EXPORT_TABLE], exportTable);
  WriteU32(&module[FNC_IMPORT_BLOCK], importBlock);
  WriteU32(&module[FNC_CODE_OFFSET], codeOffset);
  WriteU32(&module[FNC_CODE_SIZE], uint32_t(code.size()));
  // The order of the command line is the export numbering, so changing it changes which function a
  // caller reaches.
  for (size_t i = 0; i < exports.size(); ++i) {
    uint64_t address = 0;
    if (!elf.FindFunction(exports[i], address)) return false;
    if (address >= code.size()) return Fail(exports[i] + " lies outside the code");
    // Offsets count from the start of the module, not of the code: with the code at 0x280, a
    // function at 0x40 is stored as 0x2c0.
    WriteU32(&module[exportTable + 4 * i], codeOffset + uint32_t(address));
  }
  std::memcpy(&module[codeOffset], code.data(), code.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: fncwrap <linked.elf> <flat.bin> <output.fnc> <export symbol>...\n");
    return 2;
  }
  Elf elf;
  Bytes code, module;
  if (!ReadFile(argv[1], elf.bytes) || !ReadFile(argv[2], code)) {
    std::fprintf(stderr, "fncwrap: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::vector<std::string> exports(argv + 4, argv + argc);
  if (!elf.Parse() || !Wrap(elf, code, exports, module)) return 1;
  const std::string output = argv[3];
  // Written under a temporary name and renamed when complete, so a failed write does not leave a
  // half-written file under the output name.
  std::ofstream out(output + ".part", std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
  // Closing flushes the last bytes, so the test below also catches an error that appears only
  // then.
  out.close();
  if (!out || std::rename((output + ".part").c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "fncwrap: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
