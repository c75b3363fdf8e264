// Level ('lev') and technology ('tec') files from text and a level back as
// text; shared by the levtool program and the tests (header-only). The
// offsets are the loader's own (session/level_files.h). See README.md.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resource_header.h"
#include "session/level_files.h"

namespace levwriter {

// Turns line-based text into level and technology file images in memory, and a level image back
// into text. Both compilers take their words from Lines, stop at the first bad entry with a
// message in the error field, and otherwise hand back finished bytes. CompileLevel fills a fixed
// head while names, lists and placements wait in side containers, because their offsets are known
// only once all lines are read. DescribeLevel walks the same key tables that CompileLevel writes
// by, so one table entry serves both directions. Its field reads have no bounds checks, so the
// level has to be checked beforehand.
struct Output {
  // Meaningful only while error is empty: a failed CompileTechnology leaves a partly filled image
  // here, whereas CompileLevel fills it after its last check.
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success
};

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is octal 8. The whole word has to be
// used up, so "12x" fails, and the exceptions for a word without digits or out of range become
// false as well. Callers cut the result to 32 bits, so -1 and 0xffffffff store the same bytes.
inline bool ParseNumber(const std::string& word, int64_t& out) {
  try {
    size_t used = 0;
    out = std::stoll(word, &used, 0);
    return used == word.size();
  } catch (...) {
    return false;
  }
}

// The level's lines split into words, comments and blank lines dropped.
inline std::vector<std::vector<std::string>> Lines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line, '\n')) {
    // A '#' starts a comment anywhere in a line, even inside a word, so a name cannot contain one.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    for (char& c : line)
      if (c == '\r') c = ' ';
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string w; words >> w;) parts.push_back(w);
    // Blank lines vanish here, so the "entry" numbers in the error messages count the remaining
    // lines, not those of the text file.
    if (!parts.empty()) lines.push_back(parts);
  }
  return lines;
}

// Names are Latin-1 in the text (UTF-8 on disk), 16-bit in the file.
inline std::u16string Widen(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t c = uint8_t(utf8[i]);
    // A two-byte UTF-8 sequence becomes one unit: C3 A4 gives (3 << 6) | 0x24 = 0xE4. Any other
    // byte, including a lead byte at the very end, is taken over with its own value.
    if (c >= 0xc0 && c < 0xe0 && i + 1 < utf8.size()) {
      out.push_back(char16_t(((c & 0x1f) << 6) | (uint8_t(utf8[++i]) & 0x3f)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}
// The way back from Widen: 0xE4 becomes C3 A4 again. Two bytes reach up to 0x7FF, which covers the
// Latin-1 range of the names.
inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xc0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

// The fixed dwords a key fills: its first offset and how many words follow.
struct FixedKey {
  uint32_t offset;
  uint32_t words;
  // Both the distance between the values and the bytes stored of each. With 1, as for the group
  // keys, four numbers fill four neighbouring bytes and only the low byte of each is kept.
  uint32_t bytesPerWord = 4;
};
// The map is sorted by key, which fixes the order in which DescribeLevel prints these lines.
// "local-player" is listed so that it gets printed and its count checked, but CompileLevel stores
// it separately.
inline const std::map<std::string, FixedKey>& LevelFixedKeys() {
  static const std::map<std::string, FixedKey> keys = {
      {"level-number", {LEV_LEVEL_NUMBER, 1}}, {"campaign", {LEV_CAMPAIGN_NUMBER, 1}},
      {"human-slots", {LEV_HUMAN_SLOTS, 1}},   {"players", {LEV_PLAYERS, 1}},
      {"flags", {LEV_FLAGS, 1}},               {"alliance-groups", {LEV_ALLIANCE_GROUPS, 4, 1}},
      {"peace-groups", {LEV_PEACE_GROUPS, 4, 1}}, {"first-video", {LEV_FIRST_VIDEO, 1}},
      {"music", {LEV_MUSIC, 4}},               {"ambient", {LEV_AMBIENT, 4}},
      {"local-player", {LEV_LOCAL_PLAYER, 1}},
  };
  return keys;
}
// The offset is that of a dword holding the file position of the name's text, not of the text
// itself.
inline const std::map<std::string, uint32_t>& LevelNameKeys() {
  static const std::map<std::string, uint32_t> keys = {
      {"field", LEV_FIELD_NAME},
      {"terrain-variant", LEV_TERRAIN_VARIANT_NAME},
      {"terrain-set", LEV_TERRAIN_SET_NAME},
      {"unit-graphics", LEV_UNIT_GRAPHICS_NAME},
      {"shot-graphics", LEV_SHOT_GRAPHICS_NAME},
      {"effect-graphics", LEV_EFFECT_GRAPHICS_NAME},
      {"own-name", LEV_OWN_NAME},
      {"sound-pattern", LEV_SOUND_PATTERN},
      {"technology", LEV_TECHNOLOGY_NAME},
  };
  return keys;
}
// Each offset leads to two dwords: the number of entries, then the file position of the first one.
inline const std::map<std::string, uint32_t>& LevelListKeys() {
  static const std::map<std::string, uint32_t> keys = {
      {"arm", LEV_ARM_LIST}, {"mdl", LEV_MDL_LIST}, {"eff", LEV_EFF_LIST}, {"sht", LEV_SHT_LIST}};
  return keys;
}

// Stores the low byte first and drops what does not fit: 0x1234 with two bytes gives 34 12. The
// vector must already reach to at + bytes, as nothing is grown or checked here.
inline void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t value, uint32_t bytes = 4) {
  for (uint32_t i = 0; i < bytes; ++i) b[at + i] = uint8_t(value >> (8 * i));
}
// The reverse of Put, with the same demand on the vector's size. The result is filled up with
// zeros, so a caller that wants a sign casts to int32_t or int16_t.
inline uint32_t Get(const std::vector<uint8_t>& b, uint32_t at, uint32_t bytes = 4) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(b[at + i]) << (8 * i);
  return v;
}

// Triggers and outcomes by name:
//   trigger I CODE [A [B [C]]] [held]      CODE a name of TriggerCodeNames()
//   trigger I program T T and or not ... [held]   (postfix; at most 14 words)
//   outcome I player P result R mode M ending E trigger T [spent]
inline const std::vector<std::string>& TriggerCodeNames() {
  // The position in this list is the code stored in the file ("stock-a" is 5), so reordering or
  // inserting names changes the meaning of existing levels.
  static const std::vector<std::string> names = {
      "never",    "no-units",   "no-buildings", "no-army",  "out-or-allied",    "stock-a",         "stock-b",
      "income-b", "army-count", "explored",     "countdown", "small-capacity-a", "no-mobile-units", "program"};
  return names;
}
// Has to stay the position of "program" in TriggerCodeNames.
constexpr uint32_t TRIGGER_PROGRAM_CODE = 13;
// A trigger has 16 bytes: one for the code, 14 for the words and one for the end mark.
constexpr uint32_t PROGRAM_WORDS_MAX = 14;  // and the end byte

// Returns an empty string on success, else the reason. The caller guarantees at least three words.
// An error may leave the slot half written, which does no harm because CompileLevel then gives up
// the whole head.
inline std::string NamedTrigger(const std::vector<std::string>& words, std::vector<uint8_t>& head) {
  int64_t index = 0;
  if (!ParseNumber(words[1], index) || index < 0 || index >= int64_t(LEVEL_TRIGGER_COUNT)) return "index 0-63";
  const auto& names = TriggerCodeNames();
  const auto found = std::find(names.begin(), names.end(), words[2]);
  if (found == names.end()) return "unknown condition " + words[2];
  const uint32_t code = uint32_t(found - names.begin());
  std::vector<std::string> rest(words.begin() + 3, words.end());
  const bool held = !rest.empty() && rest.back() == "held";
  if (held) rest.pop_back();
  const uint32_t at = LEV_TRIGGERS + uint32_t(index) * 16;
  // Clearing first lets a second line for the same index replace the earlier one completely, and
  // leaves operands that are not given at zero.
  for (uint32_t i = 0; i < 16; ++i) head[at + i] = 0;
  // Bit 0 is the held mark and the code sits above it: "countdown" held is 10 << 1 | 1 = 21.
  head[at] = uint8_t(code << 1 | (held ? 1 : 0));
  if (code == TRIGGER_PROGRAM_CODE) {
    if (rest.size() > PROGRAM_WORDS_MAX) return "at most 14 program words";
    // Byte 0 is the code, so the words start at 1. "program 1 2 and" gives the bytes 26, 1, 2,
    // 0xFE, 0xFC; trigger numbers end at 63 and cannot be mistaken for the operator bytes.
    uint32_t i = 1;
    for (const std::string& w : rest) {
      int64_t t = 0;
      if (w == "and") head[at + i] = 0xFE;
      else if (w == "or") head[at + i] = 0xFF;
      else if (w == "not") head[at + i] = 0xFD;
      else if (ParseNumber(w, t) && t >= 0 && t < int64_t(LEVEL_TRIGGER_COUNT)) head[at + i] = uint8_t(t);
      else return "program words: trigger 0-63, and, or, not";
      ++i;
    }
    // The limit of 14 words keeps this within the slot: after a full program i is 15, the last
    // byte.
    head[at + i] = 0xFC;
    return "";
  }
  if (rest.size() > 3) return "at most three operands";
  for (uint32_t k = 0; k < rest.size(); ++k) {
    int64_t v = 0;
    if (!ParseNumber(rest[k], v)) return "operands are numbers";
    // The operands are whole dwords behind the first one, of which only the lowest byte is used in
    // this form.
    Put(head, at + 4 + 4 * k, uint32_t(v));
  }
  return "";
}

inline std::string NamedOutcome(const std::vector<std::string>& words, std::vector<uint8_t>& head) {
  int64_t index = 0;
  if (!ParseNumber(words[1], index) || index < 0 || index >= int64_t(LEVEL_OUTCOME_COUNT)) return "index 0-15";
  // Byte positions within the outcome. Bytes 3 and 7 have no name, so DescribeOutcome must refuse
  // an outcome that uses them.
  static const std::map<std::string, uint32_t> fields = {
      {"result", 1}, {"mode", 2}, {"player", 4}, {"ending", 5}, {"trigger", 6}};
  const uint32_t at = LEV_OUTCOMES + uint32_t(index) * LEVEL_OUTCOME_BYTES;
  for (uint32_t i = 0; i < LEVEL_OUTCOME_BYTES; ++i) head[at + i] = 0;
  head[at] = 1;  // armed
  // The pairs may come in any order and those left out stay 0: "player 1 result 3 trigger 5" gives
  // the bytes 1, 3, 0, 0, 1, 0, 5.
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "spent") {
      // Spent keeps the armed bit and adds bit 1.
      head[at] = 3;
      continue;
    }
    const auto field = fields.find(words[i]);
    int64_t v = 0;
    if (field == fields.end() || i + 1 >= words.size() || !ParseNumber(words[i + 1], v) || v < 0 || v > 255)
      return "player, result, mode, ending, trigger with a byte each, or spent";
    head[at + field->second] = uint8_t(v);
    // Steps over the value, which was read together with its field name.
    ++i;
  }
  return "";
}

// The named form when it gives back the same bytes, else empty.
inline std::string DescribeTrigger(const std::vector<uint8_t>& b, uint32_t t) {
  const uint32_t at = LEV_TRIGGERS + t * 16;
  const uint32_t code = b[at] >> 1;
  // An empty result makes DescribeLevel print the raw dwords, so a code without a name is still
  // carried over.
  if (code >= TriggerCodeNames().size()) return "";
  std::ostringstream out;
  out << "trigger " << t << " " << TriggerCodeNames()[code];
  if (code == TRIGGER_PROGRAM_CODE) {
    uint32_t i = 1;
    for (; i < 16 && b[at + i] != 0xFC; ++i) {
      const uint8_t op = b[at + i];
      if (op == 0xFE) out << " and";
      else if (op == 0xFF) out << " or";
      else if (op == 0xFD) out << " not";
      else if (op < LEVEL_TRIGGER_COUNT) out << " " << uint32_t(op);
      else return "";
    }
    // Without an end mark inside the slot the named form could not give back the same bytes.
    if (i >= 16 || i > PROGRAM_WORDS_MAX + 1) return "";
    // NamedTrigger leaves zeros behind the end mark, so anything else there would be lost in the
    // named form.
    for (++i; i < 16; ++i)
      if (b[at + i] != 0) return "";
  } else {
    // The three bytes above the code have no place in the operand form.
    if ((Get(b, at) >> 8) != 0) return "";
    // Printed with a sign; reading -1 back and cutting it to 32 bits restores 0xffffffff.
    out << " " << int32_t(Get(b, at + 4)) << " " << int32_t(Get(b, at + 8)) << " " << int32_t(Get(b, at + 12));
  }
  if ((b[at] & 1) != 0) out << " held";
  return out.str();
}

// Answers only for outcomes NamedOutcome can rebuild byte for byte: state 1 or 3 and the unnamed
// bytes zero. Otherwise the result is empty and the raw dwords are printed.
inline std::string DescribeOutcome(const std::vector<uint8_t>& b, uint32_t o) {
  const uint32_t at = LEV_OUTCOMES + o * LEVEL_OUTCOME_BYTES;
  if ((b[at] != 1 && b[at] != 3) || b[at + 3] != 0 || b[at + 7] != 0) return "";
  std::ostringstream out;
  out << "outcome " << o << " player " << uint32_t(b[at + 4]) << " result " << uint32_t(b[at + 1]) << " mode "
      << uint32_t(b[at + 2]) << " ending " << uint32_t(b[at + 5]) << " trigger " << uint32_t(b[at + 6]);
  if (b[at] == 3) out << " spent";
  return out.str();
}

// The finished image is the head, the name texts, the list entries and then the placements. A name
// or fixed key given twice keeps its last value, while list and "place" lines add up in their
// order. Fixed fields without a line stay zero.
inline Output CompileLevel(const std::string& text) {
  Output out;
  std::vector<uint8_t> head(LEVEL_HEADER_MIN, 0);
  // Names and lists are keyed by the offset of their field in the head, the value the key tables
  // supply.
  std::map<uint32_t, std::u16string> names;
  std::map<uint32_t, std::vector<std::u16string>> lists;
  std::vector<std::vector<uint32_t>> placements;
  std::optional<uint32_t> localPlayer;
  uint32_t lineNumber = 0;
  for (const auto& words : Lines(text)) {
    ++lineNumber;
    const std::string& key = words[0];
    auto fail = [&](const std::string& why) {
      out.error = "entry " + std::to_string(lineNumber) + " (" + key + "): " + why;
      return out;
    };
    std::vector<uint32_t> values;
    auto numbers = [&](size_t from) {
      // Cleared because a trigger or outcome line in numbers passes through here twice, from word
      // 2 and then from word 1.
      values.clear();
      for (size_t i = from; i < words.size(); ++i) {
        int64_t v = 0;
        if (!ParseNumber(words[i], v)) return false;
        values.push_back(uint32_t(v));
      }
      return true;
    };
    if (const auto n = LevelNameKeys().find(key); n != LevelNameKeys().end()) {
      // Words are split at white space, so a name with a space in it would count as two and is
      // refused.
      if (words.size() != 2) return fail("one name expected");
      names[n->second] = Widen(words[1]);
    } else if (const auto l = LevelListKeys().find(key); l != LevelListKeys().end()) {
      if (words.size() != 2) return fail("one name expected");
      lists[l->second].push_back(Widen(words[1]));
    } else if (const auto f = LevelFixedKeys().find(key); f != LevelFixedKeys().end()) {
      if (!numbers(1) || values.size() != f->second.words) return fail("wrong count of numbers");
      // Held back until all lines are read; see where it is stored below.
      if (key == "local-player") {
        localPlayer = values[0];
        continue;
      }
      for (uint32_t i = 0; i < values.size(); ++i)
        Put(head, f->second.offset + i * f->second.bytesPerWord, values[i], f->second.bytesPerWord);
    } else if (key == "light-a" || key == "light-b") {
      const bool a = key == "light-a";
      // Four angles and eight colours make 12 numbers; the first set also has its period.
      if (!numbers(1) || values.size() != (a ? 13u : 12u)) return fail("wrong count of numbers");
      LevelLightSet set{};
      // Two angles share a dword, the first in the low half: 90 and -45 give 0xFFD3005A. The mask
      // keeps a negative first angle from spilling into the second.
      set.SunAngles = (values[0] & 0xffff) | (values[1] << 16);
      set.SecondAngles = (values[2] & 0xffff) | (values[3] << 16);
      for (uint32_t i = 0; i < 8; ++i) set.Colours[i] = values[4 + i];
      if (a) {
        set.Period = values[12];
        WriteLightSetA(head.data(), set);
      } else {
        WriteLightSetB(head.data(), set);
      }
    } else if (key == "player") {
      if (!numbers(1) || values.size() != 10 || values[0] < 1 || values[0] > 7) return fail("player 1-7 and 9 numbers");
      const uint32_t at = PlayerBlockOffset(values[0]);
      // Nine numbers go into eight dwords, since the fifth and sixth share one as low and high
      // half.
      const uint32_t block[8] = {values[1], values[2], values[3], values[4], (values[5] & 0xffff) | (values[6] << 16),
                                 values[7], values[8], values[9]};
      for (uint32_t i = 0; i < 8; ++i) Put(head, at + 4 * i, block[i]);
    } else if ((key == "trigger" || key == "outcome") && words.size() >= 3 && !numbers(2)) {
      // A word behind the index that is no number marks the named form. Lines of numbers alone go
      // to the next branch as raw dwords: "trigger 4 20 7 0 0" stores the same as "trigger 4
      // countdown 7".
      const std::string why = key == "trigger" ? NamedTrigger(words, head) : NamedOutcome(words, head);
      if (!why.empty()) return fail(why);
    } else if (key == "trigger" || key == "outcome") {
      const bool trigger = key == "trigger";
      const uint32_t count = trigger ? LEVEL_TRIGGER_COUNT : LEVEL_OUTCOME_COUNT;
      const uint32_t bytes = trigger ? 16 : LEVEL_OUTCOME_BYTES;
      if (!numbers(1) || values.size() != 1 + bytes / 4 || values[0] >= count) return fail("index and words");
      const uint32_t at = (trigger ? LEV_TRIGGERS : LEV_OUTCOMES) + values[0] * bytes;
      for (uint32_t i = 0; i < bytes / 4; ++i) Put(head, at + 4 * i, values[1 + i]);
    } else if (key == "place") {
      if (!numbers(1) || values.size() != 5) return fail("army owner x y angle");
      placements.push_back(values);
    } else {
      return fail("unknown key");
    }
  }
  // Player 7's block contains this dword as its colour. Storing it after the loop lets
  // "local-player" win wherever its line stands.
  if (localPlayer) Put(head, LEV_LOCAL_PLAYER, *localPlayer);
  // The name texts behind the fixed part, then the lists of 64-byte entries.
  std::vector<uint8_t> namesPart;
  // Adds one text and returns its position in the file. With entryBytes 0 the text takes its
  // length plus a zero unit, rounded up to four bytes: "ab" needs 6 and takes 8. Otherwise it
  // takes a fixed entry.
  auto append = [&](const std::u16string& name, uint32_t entryBytes) {
    const uint32_t at = LEVEL_HEADER_MIN + uint32_t(namesPart.size());
    const uint32_t size = entryBytes != 0 ? entryBytes : uint32_t(name.size() + 1) * 2;
    namesPart.resize(namesPart.size() + ((size + 3) & ~3u), 0);
    // The bound keeps the last unit of the space zero, so the text always ends.
    for (size_t i = 0; i < name.size() && (i + 1) * 2 < size; ++i)
      Put(namesPart, at - LEVEL_HEADER_MIN + uint32_t(i) * 2, name[i], 2);
    return at;
  };
  // A name without a line still gets an empty text and a valid position, so readers need no
  // special case.
  for (const auto& entry : LevelNameKeys()) {
    const auto it = names.find(entry.second);
    Put(head, entry.second, append(it != names.end() ? it->second : u"", 0));
  }
  for (const auto& entry : LevelListKeys()) {
    const std::vector<std::u16string>& list = lists[entry.second];
    // Checked before anything is appended, because append would cut a long name silently.
    for (const auto& name : list)
      if (name.size() >= LEVEL_NAME_UNITS) {
        out.error = "list name too long: " + Narrow(name);
        return out;
      }
    // Taken before the entries are appended, as each of them moves the end of namesPart.
    uint32_t first = LEVEL_HEADER_MIN + uint32_t(namesPart.size());
    for (const auto& name : list) (void)append(name, LEVEL_NAME_ENTRY_BYTES);
    Put(head, entry.second, uint32_t(list.size()));
    Put(head, entry.second + 4, list.empty() ? 0 : first);
  }
  const uint32_t headerPart = LEVEL_HEADER_MIN + uint32_t(namesPart.size());
  const uint32_t total = headerPart + uint32_t(placements.size()) * LEVEL_PLACEMENT_BYTES;
  // The head is copied here, so fields set from now on have to go into out.bytes.
  out.bytes = head;
  out.bytes.insert(out.bytes.end(), namesPart.begin(), namesPart.end());
  out.bytes.resize(total, 0);
  for (size_t i = 0; i < placements.size(); ++i)
    for (uint32_t k = 0; k < 5; ++k)
      Put(out.bytes, headerPart + uint32_t(i) * LEVEL_PLACEMENT_BYTES + 4 * k, placements[i][k]);
  Put(out.bytes, LEV_PLACEMENT_COUNT, uint32_t(placements.size()));
  Put(out.bytes, LEV_PLACEMENTS, headerPart);
  // The resource header carries the total size and so has to wait until the layout is settled.
  std::vector<uint8_t> header(RESOURCE_HEADER_SIZE, 0);
  WriteResourceHeader(header.data(), TAG_LEV, total, VERSION_LEV);
  // The resource header covers the first bytes; the level's own fields start behind it.
  for (uint32_t i = 0; i < RESOURCE_HEADER_SIZE && i < LEV_FIELD_NAME; ++i) out.bytes[i] = header[i];
  return out;
}

// Stops at a zero unit or at the end of the data, so a position behind the end gives an empty
// name.
inline std::u16string NameAt(const std::vector<uint8_t>& b, uint32_t at) {
  std::u16string name;
  while (at + 1 < b.size() && Get(b, at, 2) != 0) {
    name.push_back(char16_t(Get(b, at, 2)));
    at += 2;
  }
  return name;
}

// A checked level as text that CompileLevel turns back into the same fields.
inline std::string DescribeLevel(const std::vector<uint8_t>& b) {
  std::ostringstream out;
  // Lines drops this as a comment when the text is compiled again.
  out << "# " << (b.size()) << " bytes\n";
  for (const auto& [key, field] : LevelNameKeys()) {
    // Empty names are left out; CompileLevel gives a missing key the same empty text.
    const std::u16string name = NameAt(b, Get(b, field));
    if (!name.empty()) out << key << " " << Narrow(name) << "\n";
  }
  for (const auto& [key, field] : LevelListKeys())
    for (uint32_t i = 0; i < Get(b, field); ++i) out << key << " " << Narrow(NameAt(b, Get(b, field + 4) + i * 64)) << "\n";
  for (const auto& [key, f] : LevelFixedKeys()) {
    out << key;
    for (uint32_t i = 0; i < f.words; ++i) out << " " << int32_t(Get(b, f.offset + i * f.bytesPerWord, f.bytesPerWord));
    out << "\n";
  }
  const LevelLightSet a = ReadLightSetA(b.data()), lb = ReadLightSetB(b.data());
  for (const LevelLightSet* set : {&a, &lb}) {
    out << (set == &a ? "light-a" : "light-b") << " " << (set->SunAngles & 0xffff) << " "
        << int16_t(set->SunAngles >> 16) << " " << (set->SecondAngles & 0xffff) << " " << int16_t(set->SecondAngles >> 16);
    // The stream stays in hex until told otherwise, and the numbers after the colours are decimal.
    for (const uint32_t c : set->Colours) out << " 0x" << std::hex << c << std::dec;
    if (set == &a) out << " " << set->Period;
    out << "\n";
  }
  for (uint32_t p = 1; p <= 6; ++p) {  // player 7's colour is the local player's dword
    const uint32_t at = PlayerBlockOffset(p);
    out << "player " << p;
    for (uint32_t i = 0; i < 4; ++i) out << " " << int32_t(Get(b, at + 4 * i));
    out << " " << (Get(b, at + 16) & 0xffff) << " " << int16_t(Get(b, at + 16) >> 16);
    for (uint32_t i = 5; i < 8; ++i) out << " " << int32_t(Get(b, at + 4 * i));
    out << "\n";
  }
  {
    // The block is printed in full although one of its dwords also appears as "local-player"; both
    // lines show the same value.
    const uint32_t at = PlayerBlockOffset(7);
    out << "player 7";
    for (uint32_t i = 0; i < 4; ++i) out << " " << int32_t(Get(b, at + 4 * i));
    out << " " << (Get(b, at + 16) & 0xffff) << " " << int16_t(Get(b, at + 16) >> 16);
    for (uint32_t i = 5; i < 8; ++i) out << " " << int32_t(Get(b, at + 4 * i));
    out << "\n";
  }
  for (uint32_t t = 0; t < LEVEL_TRIGGER_COUNT; ++t) {
    const uint32_t at = LEV_TRIGGERS + t * 16;
    // Slots of zeros need no line, since CompileLevel starts from a zeroed head.
    if ((Get(b, at) | Get(b, at + 4) | Get(b, at + 8) | Get(b, at + 12)) == 0) continue;
    if (const std::string named = DescribeTrigger(b, t); !named.empty()) {
      out << named << "\n";
      continue;
    }
    out << "trigger " << t;
    for (uint32_t i = 0; i < 4; ++i) out << " " << Get(b, at + 4 * i);
    out << "\n";
  }
  for (uint32_t o = 0; o < LEVEL_OUTCOME_COUNT; ++o) {
    const uint32_t at = LEV_OUTCOMES + o * LEVEL_OUTCOME_BYTES;
    if ((Get(b, at) | Get(b, at + 4)) == 0) continue;
    if (const std::string named = DescribeOutcome(b, o); !named.empty()) {
      out << named << "\n";
      continue;
    }
    out << "outcome " << o << " " << Get(b, at) << " " << Get(b, at + 4) << "\n";
  }
  const uint32_t headerPart = Get(b, LEV_PLACEMENTS);
  for (uint32_t i = 0; i < Get(b, LEV_PLACEMENT_COUNT); ++i) {
    const uint32_t at = headerPart + i * LEVEL_PLACEMENT_BYTES;
    // ParseNumber recognises the 0x prefix, so the mixed bases can be read back. Only the last
    // three values are signed.
    out << "place 0x" << std::hex << Get(b, at) << std::dec << " " << Get(b, at + 4) << " " << int32_t(Get(b, at + 8))
        << " " << int32_t(Get(b, at + 12)) << " " << int32_t(Get(b, at + 16)) << "\n";
  }
  return out.str();
}

// 'tec': "tech n cost power time linked announcement category value spare [requires t...]".
inline Output CompileTechnology(const std::string& text) {
  Output out;
  // The table has a fixed size, and technologies without a line keep their zeros.
  out.bytes.assign(TEC_FILE_SIZE, 0);
  uint32_t lineNumber = 0;
  for (const auto& words : Lines(text)) {
    ++lineNumber;
    std::vector<int64_t> v;
    size_t i = 1;
    // Ends at "requires" or at the first word that is no number; the count of nine below catches
    // lines that broke off early.
    for (; i < words.size() && words[i] != "requires"; ++i) {
      int64_t n = 0;
      if (!ParseNumber(words[i], n)) break;
      v.push_back(n);
    }
    if (words[0] != "tech" || v.size() != 9 || v[0] < 0 || v[0] >= int64_t(TEC_ENTRY_COUNT)) {
      out.error = "entry " + std::to_string(lineNumber) + ": tech and 9 numbers expected";
      return out;
    }
    const uint32_t at = TEC_ENTRIES + uint32_t(v[0]) * TEC_ENTRY_BYTES;
    // Lists the fields in the order of the text's columns, so the columns do not depend on where
    // the fields lie in an entry.
    const uint32_t fields[] = {TE_COST, TE_POWER, TE_TIME, TE_LINKED, TE_ANNOUNCEMENT, TE_AI_CATEGORY, TE_AI_VALUE,
                               TE_SPARE};
    for (uint32_t k = 0; k < 8; ++k) Put(out.bytes, at + fields[k], uint32_t(v[1 + k]));
    if (i < words.size() && words[i] == "requires") {
      for (++i; i < words.size(); ++i) {
        int64_t t = 0;
        if (!ParseNumber(words[i], t) || t < 0 || t >= int64_t(TEC_ENTRY_COUNT)) {
          out.error = "entry " + std::to_string(lineNumber) + ": technology 0-255 expected";
          return out;
        }
        // The prerequisites are a bit set with eight technologies to a byte: number 10 sets bit 2
        // of byte 1. Combining with OR lets several numbers, or a repeated one, share a byte.
        out.bytes[at + TE_PREREQUISITES + uint32_t(t) / 8] |= uint8_t(1u << (t % 8));
      }
    }
  }
  std::vector<uint8_t> header(RESOURCE_HEADER_SIZE, 0);
  WriteResourceHeader(header.data(), TAG_TEC, TEC_FILE_SIZE, VERSION_TEC);
  std::copy(header.begin(), header.end(), out.bytes.begin());
  return out;
}

}  // namespace levwriter
