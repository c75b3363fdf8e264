// cattool: writes the catalogue files "level\level.dat" and
// "level\campagne.dat" and the 'cgn' campaign records from text, and prints
// them back as text.
//   cattool levels|campaigns|campaign SOURCE.txt OUT
//   cattool --text levels|campaigns|campaign IN
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/resource_header.h"
#include "session/campaign.h"
#include "ui/frontend/catalogue.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Base 0 lets the prefix choose: 16, 0x10 and 020 all give 16. stoll stops quietly at the first
// odd character, so "12x" is caught by comparing `used` with the length. It throws on an empty
// word or one past 64 bits, which becomes false here. Callers keep the low 32 bits, so -1 and
// 0xFFFFFFFF store the same word.
bool ParseNumber(const std::string& word, int64_t& value) {
  try {
    size_t used = 0;
    value = std::stoll(word, &used, 0);
    return used == word.size();
  } catch (...) {
    return false;
  }
}

// A 16-bit text of Latin-1 units into `units` units at `at`, the end included.
bool PutText(uint8_t* at, uint32_t units, const std::string& text) {
  // The extra unit is room for the end, which is not written: callers pass zero-filled bytes, so
  // the unit after the text is already 0.
  if (text.size() + 1 > units) return false;
  // Going through uint8_t stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  for (size_t i = 0; i < text.size(); ++i) WriteU16(at + 2 * i, uint8_t(text[i]));
  return true;
}

// Stops at the first zero unit or after `units`, so a field without an end is not overrun. Only
// the low byte of each unit is kept.
std::string GetText(const uint8_t* at, uint32_t units) {
  std::string text;
  for (uint32_t i = 0; i < units && ReadU16(at + 2 * i) != 0; ++i) text += char(ReadU16(at + 2 * i) & 0xff);
  return text;
}

// Splits at white space, so a name cannot hold a space, and `#` cuts the line even inside a word.
// A lone "-" becomes an empty word, which holds the place of an empty text: "- B" sets the second
// short text alone.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string w; in >> w;) words.push_back(w == "-" ? "" : w);
  return words;
}

// State carried from line to line while a source is compiled. A non-empty `error` is what marks
// the result as failed.
struct Compiler {
  Bytes out;
  std::string error;
  uint32_t line = 0;
  // Points into `out`, so any resize can leave it dangling; the `entry` key sets it again after
  // growing the buffer, and no other campaign key resizes.
  uint8_t* entry = nullptr;  // the campaign entry being written
  // Returns false so that a line handler can report and leave in one statement.
  bool Fail(const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
};

// Reads exactly `count` numbers starting at word `from`; missing and surplus words are both
// refused. `values` may be partly filled when this fails.
bool Numbers(Compiler& c, const std::vector<std::string>& w, size_t from, size_t count, int64_t* values) {
  if (w.size() != from + count) return c.Fail("'" + w[0] + "' takes " + std::to_string(count) + " numbers");
  for (size_t i = 0; i < count; ++i)
    if (!ParseNumber(w[from + i], values[i])) return c.Fail("not a number: " + w[from + i]);
  return true;
}

// level NAME P Q N R [SHORT_A [SHORT_B]]
bool LevelLine(Compiler& c, const std::vector<std::string>& w) {
  // Six words are the key, the name and four numbers; the seventh and eighth are the optional
  // short texts.
  if (w[0] != "level" || w.size() < 6 || w.size() > 8) return c.Fail("expected: level NAME P Q N R [A [B]]");
  // resize zero-fills the new entry, which ends its texts and leaves omitted short texts empty.
  // The pointer is taken afterwards because growing may move the buffer.
  c.out.resize(c.out.size() + CATALOGUE_ENTRY_BYTES);
  uint8_t* e = c.out.data() + c.out.size() - CATALOGUE_ENTRY_BYTES;
  if (!PutText(e + LCE_NAME, CATALOGUE_ENTRY_NAME_UNITS, w[1])) return c.Fail("name too long");
  int64_t v[4];
  for (int i = 0; i < 4; ++i)
    if (!ParseNumber(w[2 + i], v[i])) return c.Fail("not a number: " + w[2 + i]);
  WriteU32(e + LCE_CLASS_P, uint32_t(v[0]));
  WriteU32(e + LCE_CLASS_Q, uint32_t(v[1]));
  WriteU32(e + LCE_LEVEL, uint32_t(v[2]));
  WriteU32(e + LCE_CLASS_R, uint32_t(v[3]));
  if (w.size() > 6 && !PutText(e + LCE_SHORT_A, SHORT_TEXT_UNITS, w[6])) return c.Fail("short text past 3 characters");
  if (w.size() > 7 && !PutText(e + LCE_SHORT_B, SHORT_TEXT_UNITS, w[7])) return c.Fail("short text past 3 characters");
  return true;
}

// campaign NAME M [SHORT_A [SHORT_B]]
bool CampaignLine(Compiler& c, const std::vector<std::string>& w) {
  if (w[0] != "campaign" || w.size() < 3 || w.size() > 5) return c.Fail("expected: campaign NAME M [A [B]]");
  // As for levels, the entry is appended zero-filled and addressed only after the resize.
  c.out.resize(c.out.size() + CATALOGUE_ENTRY_BYTES);
  uint8_t* e = c.out.data() + c.out.size() - CATALOGUE_ENTRY_BYTES;
  if (!PutText(e + CCE_NAME, CATALOGUE_ENTRY_NAME_UNITS, w[1])) return c.Fail("name too long");
  int64_t m;
  if (!ParseNumber(w[2], m)) return c.Fail("not a number: " + w[2]);
  WriteU32(e + CCE_CAMPAIGN, uint32_t(m));
  if (w.size() > 3 && !PutText(e + CCE_SHORT_A, SHORT_TEXT_UNITS, w[3])) return c.Fail("short text past 3 characters");
  if (w.size() > 4 && !PutText(e + CCE_SHORT_B, SHORT_TEXT_UNITS, w[4])) return c.Fail("short text past 3 characters");
  return true;
}

// Handles one line of a campaign record. `first-level` goes to the header and may stand anywhere;
// the keys other than `entry` change the latest entry, so their order after it is free and a
// repeated key overwrites.
bool RecordLine(Compiler& c, const std::vector<std::string>& w) {
  int64_t v[8];
  const std::string& key = w[0];
  if (key == "first-level") {
    if (!Numbers(c, w, 1, 1, v)) return false;
    WriteU32(c.out.data() + CGN_FIRST_LEVEL, uint32_t(v[0]));
    return true;
  }
  if (key == "entry") {  // entry LEVEL-ID FILE
    if (w.size() != 3 || !ParseNumber(w[1], v[0])) return c.Fail("expected: entry LEVEL-ID FILE");
    // The count in the record's own header is the running count. With 2 entries present, the
    // buffer grows to hold 3, the header says 3 and the new entry starts at index 2.
    const uint32_t count = ReadU32(c.out.data() + CGN_ENTRY_COUNT);
    c.out.resize(CGN_ENTRIES + (count + 1) * CAMPAIGN_ENTRY_BYTES);
    WriteU32(c.out.data() + CGN_ENTRY_COUNT, count + 1);
    c.entry = c.out.data() + CGN_ENTRIES + count * CAMPAIGN_ENTRY_BYTES;
    // Outcomes start at -1 rather than the zero fill, so an entry without a `next` line keeps -1
    // in them.
    for (uint32_t o = 0; o < CAMPAIGN_OUTCOMES; ++o) WriteU32(c.entry + CE_NEXT_LEVEL + 4 * o, uint32_t(-1));
    WriteU32(c.entry + CE_LEVEL_ID, uint32_t(v[0]));
    if (!PutText(c.entry + CE_FILE_NAME, CE_FILE_NAME_UNITS, w[2])) return c.Fail("file name too long");
    return true;
  }
  // From here on the keys write through `c.entry`, which is null until the first `entry` line.
  if (c.entry == nullptr) return c.Fail("'" + key + "' before the first entry");
  // These keys share one shape, eight consecutive 32-bit words, and differ only in where the words
  // start.
  const struct {
    const char* name;
    uint32_t at;
  } lists[] = {{"next", CE_NEXT_LEVEL}, {"film-result", CE_FILM_RESULT}, {"film-zero", CE_FILM_ZERO}};
  for (const auto& list : lists)
    if (key == list.name) {
      if (!Numbers(c, w, 1, 8, v)) return false;
      for (uint32_t i = 0; i < 8; ++i) WriteU32(c.entry + list.at + 4 * i, uint32_t(v[i]));
      return true;
    }
  if (key == "circle") {  // circle PLAYER X Y RADIUS TARGET-X TARGET-Y
    if (!Numbers(c, w, 1, 6, v)) return false;
    // The player number becomes an index below, so it is checked while still signed and 64 bits
    // wide.
    if (v[0] < 0 || v[0] > 7) return c.Fail("players are 0 to 7");
    const uint32_t p = uint32_t(v[0]);
    // Each field is an array with one word per player, not one struct per circle: player 2's X
    // lies at CE_CIRCLE_X + 8, its Y at CE_CIRCLE_Y + 8.
    const uint32_t fields[] = {CE_CIRCLE_X, CE_CIRCLE_Y, CE_CIRCLE_RADIUS, CE_TARGET_X, CE_TARGET_Y};
    for (uint32_t i = 0; i < 5; ++i) WriteU32(c.entry + fields[i] + 4 * p, uint32_t(v[1 + i]));
    return true;
  }
  if (key == "carry" || key == "keep") {
    if (!Numbers(c, w, 1, 1, v)) return false;
    WriteU32(c.entry + (key == "carry" ? CE_CARRY_MASK : CE_KEEP_MASK), uint32_t(v[0]));
    return true;
  }
  return c.Fail("unknown key: " + key);
}

// Runs each line through the handler for `kind` and stops at the first failure, returning the
// partial output with `error` set. Callers must test `error` before using `out`.
Compiler Compile(const std::string& kind, const std::string& text) {
  Compiler c;
  if (kind == "campaign") {
    // The header must exist before any line is handled, because the first `entry` reads its count
    // from it and expects 0.
    c.out.assign(CGN_ENTRIES, 0);
    WriteResourceHeader(c.out.data(), TAG_CGN, CGN_ENTRIES, 0);
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Counted before blank and comment lines are skipped, so messages match the line numbers of an
    // editor.
    ++c.line;
    // getline removes only the LF, so a CR LF source leaves the CR behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> w = Words(line);
    // The handlers read w[0] unchecked and rely on this.
    if (w.empty()) continue;
    const bool ok = kind == "levels" ? LevelLine(c, w) : kind == "campaigns" ? CampaignLine(c, w) : RecordLine(c, w);
    if (!ok) return c;
  }
  // The header was written with the size of an empty record; the real size is known only after the
  // last entry.
  if (kind == "campaign") WriteU32(c.out.data() + RH_TOTAL_SIZE, uint32_t(c.out.size()));
  return c;
}

// The reverse of the "-" rule in Words: an empty text printed as nothing would shift the words
// after it.
std::string Shown(const std::string& text) { return text.empty() ? "-" : text; }

// Prints the same line syntax that Compile reads. The catalogues have no header, so their entries
// are walked to the end of the bytes and a partial entry at the tail is ignored. The campaign
// branch trusts the stored entry count, so the record must have been checked first.
std::string Describe(const std::string& kind, const Bytes& b) {
  std::ostringstream out;
  if (kind == "levels") {
    for (size_t i = 0; i + CATALOGUE_ENTRY_BYTES <= b.size(); i += CATALOGUE_ENTRY_BYTES) {
      const uint8_t* e = b.data() + i;
      out << "level " << Shown(GetText(e + LCE_NAME, CATALOGUE_ENTRY_NAME_UNITS)) << ' ' << ReadS32(e + LCE_CLASS_P) << ' '
          << ReadS32(e + LCE_CLASS_Q) << ' ' << ReadS32(e + LCE_LEVEL) << ' ' << ReadS32(e + LCE_CLASS_R) << ' '
          << Shown(GetText(e + LCE_SHORT_A, SHORT_TEXT_UNITS)) << ' ' << Shown(GetText(e + LCE_SHORT_B, SHORT_TEXT_UNITS))
          << '\n';
    }
  } else if (kind == "campaigns") {
    for (size_t i = 0; i + CATALOGUE_ENTRY_BYTES <= b.size(); i += CATALOGUE_ENTRY_BYTES) {
      const uint8_t* e = b.data() + i;
      out << "campaign " << Shown(GetText(e + CCE_NAME, CATALOGUE_ENTRY_NAME_UNITS)) << ' ' << ReadS32(e + CCE_CAMPAIGN) << ' '
          << Shown(GetText(e + CCE_SHORT_A, SHORT_TEXT_UNITS)) << ' ' << Shown(GetText(e + CCE_SHORT_B, SHORT_TEXT_UNITS))
          << '\n';
    }
  } else {
    out << "first-level " << ReadS32(b.data() + CGN_FIRST_LEVEL) << '\n';
    for (uint32_t i = 0; i < ReadU32(b.data() + CGN_ENTRY_COUNT); ++i) {
      const uint8_t* e = b.data() + CGN_ENTRIES + i * CAMPAIGN_ENTRY_BYTES;
      out << "entry " << ReadS32(e + CE_LEVEL_ID) << ' ' << GetText(e + CE_FILE_NAME, CE_FILE_NAME_UNITS) << '\n';
      const struct {
        const char* name;
        uint32_t at;
      } lists[] = {{"next", CE_NEXT_LEVEL}, {"film-result", CE_FILM_RESULT}, {"film-zero", CE_FILM_ZERO}};
      for (const auto& list : lists) {
        out << "  " << list.name;
        for (uint32_t k = 0; k < 8; ++k) out << ' ' << ReadS32(e + list.at + 4 * k);
        out << '\n';
      }
      for (uint32_t p = 0; p < 8; ++p) {
        const uint32_t fields[] = {CE_CIRCLE_X, CE_CIRCLE_Y, CE_CIRCLE_RADIUS, CE_TARGET_X, CE_TARGET_Y};
        bool any = false;
        // A player whose five words are all zero gets no line; compiling leaves those words zero
        // anyway, so nothing is lost.
        for (const uint32_t f : fields) any = any || ReadU32(e + f + 4 * p) != 0;
        if (!any) continue;
        out << "  circle " << p;
        for (const uint32_t f : fields) out << ' ' << ReadS32(e + f + 4 * p);
        out << '\n';
      }
      // std::hex stays in force for both masks, and std::dec must undo it or the next entry's
      // numbers would print in hex. The 0x prefix lets ParseNumber read the masks back.
      out << "  carry 0x" << std::hex << ReadU32(e + CE_CARRY_MASK) << "\n  keep 0x" << ReadU32(e + CE_KEEP_MASK)
          << std::dec << '\n';
    }
  }
  return out.str();
}

// Compile and Describe treat any other word as a campaign record, so unknown kinds have to be
// stopped here.
bool KnownKind(const std::string& kind) { return kind == "levels" || kind == "campaigns" || kind == "campaign"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: cattool levels|campaigns|campaign SOURCE.txt OUT\n       cattool --text levels|campaigns|campaign IN\n";
  // Both forms have three arguments, and testing the count first makes argv[1] and argv[2] valid
  // to read.
  if (argc != 4 || !KnownKind(argv[std::string(argv[1]) == "--text" ? 2 : 1])) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const bool text = std::string(argv[1]) == "--text";
  const std::string kind = argv[text ? 2 : 1];
  std::string input;
  // The input is the last argument with --text, argv[3], but argv[2] when compiling, where argv[3]
  // is the output.
  if (!ReadAll(argv[3 - (text ? 0 : 1)], input)) {
    std::fprintf(stderr, "cattool: cannot read %s\n", argv[3 - (text ? 0 : 1)]);
    return 1;
  }
  if (text) {
    const Bytes bytes(input.begin(), input.end());
    // Must come before Describe, which follows the entry count found in the file.
    if (kind == "campaign" && CheckCampaignRecord(bytes.data(), uint32_t(bytes.size()), u"").Failed()) {
      std::fprintf(stderr, "cattool: %s is not a sound campaign file\n", argv[3]);
      return 1;
    }
    std::fputs(Describe(kind, bytes).c_str(), stdout);
    return 0;
  }
  const Compiler c = Compile(kind, input);
  if (!c.error.empty()) {
    std::fprintf(stderr, "cattool: %s: %s\n", argv[2], c.error.c_str());
    return 1;
  }
  // The same check guards reading, so a campaign that passes here can also be printed with --text.
  // It runs before the output is opened, so a refused campaign leaves an existing file alone.
  if (kind == "campaign" && CheckCampaignRecord(c.out.data(), uint32_t(c.out.size()), u"").Failed()) {
    std::fprintf(stderr, "cattool: %s: the campaign does not pass the game's checks (entries, names, first level)\n",
                 argv[2]);
    return 1;
  }
  const std::string out = argv[3];
  std::ofstream file(out + ".part", std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(c.out.data()), std::streamsize(c.out.size()));
  // Closing flushes the buffer, so a late write error shows in the stream state tested next. Only
  // a complete ".part" file is then renamed to the output name.
  file.close();
  if (!file || std::rename((out + ".part").c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "cattool: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
