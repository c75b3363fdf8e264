// Compiles the text source of a type file ('arm', 'mdl', 'eff' or 'sht'; see
// README.md) into the file image; shared by the typetool program and the
// tests (header-only). The offsets are the loaders' own (world/type_layouts.h).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resource_header.h"
#include "world/type_layouts.h"

namespace typewriter {

// A key: its first word, how many words it may fill, the value of words not named.
struct Key {
  // Counted in bytes from the start of the record, not of the file; value i of a list lands at
  // offset + 4 * i.
  uint32_t offset;
  // An upper limit for ParseText: fewer values may be given, and the remaining words keep
  // `absent`.
  uint32_t words = 1;
  int32_t absent = 0;
};

// The map is a function-local static, built on the first call and alive until the program ends, so
// KeysOf can hand out its address.
inline const std::map<std::string, Key>& ArmyKeys() {
  static const std::map<std::string, Key> keys = {
      {"name", {AT_NAME}},         {"category", {AT_CATEGORY}},
      {"flags", {AT_FLAGS}},       {"products", {AT_PRODUCTS, ARMY_PRODUCT_COUNT}},
      {"missions", {AT_MISSION_WEIGHTS, ARMY_MISSION_WEIGHT_COUNT}},
  };
  return keys;
}

// "dying" covers pairs of words, effect then ticks, one pair for each stage. ParseText therefore
// gives it a syntax of its own instead of filling it as a plain list. The keys with -1 as their
// third value are written as -1 when the source leaves them out.
inline const std::map<std::string, Key>& ModuleKeys() {
  static const std::map<std::string, Key> keys = {
      {"name", {MT_NAME}},
      {"speed", {MT_SPEED}},
      {"turn-rate", {MT_TURN_RATE}},
      {"track-scroll", {MT_TRACK_SCROLL}},
      {"acceleration", {MT_ACCELERATION}},
      {"turn-acceleration", {MT_TURN_ACCELERATION}},
      {"pitch-acceleration", {MT_PITCH_ACCELERATION}},
      {"low-pitch", {MT_LOW_PITCH}},
      {"high-pitch", {MT_HIGH_PITCH}},
      {"shot", {MT_SHOT}},
      {"reload", {MT_RELOAD}},
      {"barrel-roll", {MT_BARREL_ROLL}},
      {"recoil", {MT_RECOIL}},
      {"recoil-return", {MT_RECOIL_RETURN}},
      {"jolt-ticks", {MT_JOLT_TICKS}},
      {"jolt-amplitude", {MT_JOLT_AMPLITUDE}},
      {"sight", {MT_SIGHT_RANGE}},
      {"kind", {MT_KIND}},
      {"aim-height", {MT_AIM_HEIGHT}},
      {"ground-height", {MT_GROUND_HEIGHT}},
      {"water-emission", {MT_WATER_EMISSION}},
      {"armour", {MT_ARMOUR_CLASS}},
      {"hit-points", {MT_MAX_HIT_POINTS}},
      {"flags", {MT_FLAGS}},
      {"reach-height", {MT_REACH_HEIGHT}},
      {"leave-behind", {MT_LEAVE_BEHIND, 1, -1}},
      {"volume", {MT_SOUND_VOLUME}},
      {"sound-range", {MT_SOUND_RANGE}},
      {"dying", {MT_DYING_STAGES, 2 * MODULE_DYING_STAGES}},
      {"parameter-1", {MT_KIND_PARAMETER_1}},
      {"parameter-2", {MT_KIND_PARAMETER_2}},
      {"parameter-3", {MT_KIND_PARAMETER_3}},
      {"lift-top", {MT_LIFT_TOP}},
      {"engine-sound", {MT_ENGINE_SOUND}},
      {"start-sound", {MT_START_SOUND}},
      {"turn-sound", {MT_TURN_SOUND}},
      {"first-film", {MT_FIRST_FILM}},
      {"later-film", {MT_LATER_FILM}},
      {"periodic-shot", {MT_PERIODIC_SHOT, 1, -1}},
      {"periodic-interval", {MT_PERIODIC_INTERVAL}},
      {"periodic-random", {MT_PERIODIC_RANDOM}},
      {"dry-emission", {MT_DRY_EMISSION}},
      {"emission-interval", {MT_EMISSION_INTERVAL}},
      {"emission-random", {MT_EMISSION_RANDOM}},
      {"build-time", {MT_BUILD_TIME}},
      {"cost", {MT_COST}},
      {"build-power", {MT_BUILD_POWER}},
      {"power-demand", {MT_POWER_DEMAND}},
      {"recycle-effect", {MT_RECYCLE_EFFECT}},
      {"water-damage", {MT_WATER_DAMAGE}},
      {"safe-water-depth", {MT_SAFE_WATER_DEPTH}},
      {"build-radius", {MT_BUILD_RADIUS}},
      {"unpowered-sight", {MT_UNPOWERED_SIGHT}},
      {"needed-reach", {MT_NEEDED_REACH}},
      {"work-sound", {MT_WORK_SOUND}},
      {"self-repair", {MT_SELF_REPAIR}},
      {"track-scroll-1", {MT_TRACK_SCROLL_1}},
      {"track-scroll-2", {MT_TRACK_SCROLL_2}},
      {"research-bit", {MT_RESEARCH_BIT}},
      {"granted-technology", {MT_GRANTED_TECHNOLOGY}},
      {"researchable", {MT_RESEARCHABLE, MODULE_RESEARCHABLE_SLOTS}},
      {"upgrades", {MT_UPGRADES, MODULE_UPGRADE_SLOTS}},
      {"smoke-health", {MT_SMOKE_HEALTH}},
      {"smoke-effect", {MT_SMOKE_EFFECT}},
      {"smoke-interval", {MT_SMOKE_INTERVAL}},
      {"smoke-random", {MT_SMOKE_RANDOM}},
      {"size-class", {MT_SIZE_CLASS, 1, -1}},
      {"terrain-class", {MT_TERRAIN_CLASS, 1, -1}},
      {"event-sound-1", {MT_EVENT_SOUND_1}},
      {"event-sound-2", {MT_EVENT_SOUND_2}},
      {"event-sound-3", {MT_EVENT_SOUND_3}},
      {"movement-class", {MT_MOVEMENT_CLASS}},
      {"radar", {MT_RADAR_RANGE}},
      {"builds", {MT_BUILT_ARMY}},
  };
  return keys;
}

// The model name is not in this table because it is text, not a word; ParseText takes the "model"
// line itself and Write places the name.
inline const std::map<std::string, Key>& EffectKeys() {
  static const std::map<std::string, Key> keys = {
      {"behaviour", {ET_BEHAVIOUR}},   {"frames", {ET_FRAMES}},        {"follow-delay", {ET_FOLLOW_DELAY}},
      {"follow-effect", {ET_FOLLOW_EFFECT}}, {"shot-interval", {ET_SHOT_INTERVAL}}, {"shot", {ET_SHOT}},
      {"speed", {ET_SPEED}},           {"act-frames", {ET_ACT_FRAMES}},         {"frame-length", {ET_FRAME_LENGTH}},
      {"sound", {0x2C}},               {"flags", {ET_FLAGS}},          {"light-colour", {0x34}},
      {"light-grow", {0x38}},          {"light-fade", {0x3C}},         {"light-delay", {0x40}},
      {"light-duration", {0x44}},      {"fade-in", {0x50}},            {"fade-out", {0x54}},
      {"tipping", {0x58}},             {"alpha-loss", {0x5C}},         {"tint", {0x60}},
      {"scale-start", {ET_SCALE_START}}, {"scale-end", {ET_SCALE_END}}, {"volume", {0x6C}},
      {"sound-range", {0x70}},
  };
  return keys;
}

// The lists hold one word per terrain class or per armour class, in class order. As with effects,
// "model" is handled outside the table.
inline const std::map<std::string, Key>& ShotKeys() {
  static const std::map<std::string, Key> keys = {
      {"flight-class", {ST_FLIGHT_CLASS}},
      {"speed", {ST_SPEED}},
      {"water-effect", {ST_WATER_EFFECT}},
      {"ground-effects", {ST_GROUND_EFFECTS, SHOT_TERRAIN_CLASSES}},
      {"hit-effects", {ST_HIT_EFFECTS, SHOT_ARMOUR_CLASSES}},
      {"damage", {ST_DAMAGE, SHOT_ARMOUR_CLASSES}},
      {"lifetime", {ST_LIFETIME, 1, 1}},  // a shot lives at least one tick
      {"launch-effect", {ST_LAUNCH_EFFECT}},
      {"spin", {0x0D8}},
      {"gravity", {ST_GRAVITY}},
      {"crater-depths", {ST_CRATER_DEPTHS, SHOT_TERRAIN_CLASSES}},
      {"animation-period", {0x15C}},
      {"crater-radii", {ST_CRATER_RADII, SHOT_TERRAIN_CLASSES}},
      {"frame-count", {0x1DC}},
      {"crater-variants", {ST_CRATER_VARIANTS, SHOT_TERRAIN_CLASSES, -1}},
      {"light-colour", {0x25C}},
      {"light-fade-in", {0x260}},
      {"light-fade-out", {0x264}},
      {"trail-effect", {ST_TRAIL_EFFECT}},
      {"trail-interval", {ST_TRAIL_INTERVAL}},
      {"boost", {0x270}},
      {"rise", {0x274}},
      {"pitch-offset", {0x278}},
      {"range", {ST_RANGE}},
      {"sound", {0x280}},
      {"colour", {0x284}},
      {"volume", {0x288}},
      {"sound-range", {0x28C}},
      {"steering", {0x290}},
  };
  return keys;
}

// A tree node as written: model nodes name their model, attachment nodes
// hold none; army places list their module ids. `empty` leaves a child place 0.
struct Node {
  bool empty = false;
  bool attachment = false;
  std::string model;
  // Angles left out of the source stay 0.
  int32_t angles[3] = {0, 0, 0};
  // ParseText accepts one to eight ids for a place.
  std::vector<uint32_t> ids;
  // Children are held by value, so copying a node copies its whole subtree, and growing this
  // vector moves the nodes in it. ParseText's node pointers depend on when that happens.
  std::vector<Node> children;
};

struct Record {
  uint32_t id = 0;
  // Holds just the words the source names; Write fills in the others from the key table. A key
  // given twice keeps the later value.
  std::map<uint32_t, int32_t> words;  // offset -> value
  std::string model;                  // effects and shots
  bool hasTree = false;
  Node root;
};

// ParseText fills this and Write consumes it. The tag stays 0 until the first record line sets it,
// and it then applies to every record.
struct Source {
  uint32_t tag = 0;
  std::vector<Record> records;
};

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. Trailing
// characters, as in "12x", give false, and so do text without digits and values beyond 64 bits,
// for which stoll throws.
inline bool ParseNumber(const std::string& text, int64_t& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used, 0);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// The result is null for a tag outside the four kinds. ParseText and Write dereference it without
// a test, so they rely on the tag being one of them.
inline const std::map<std::string, Key>* KeysOf(uint32_t tag) {
  if (tag == TAG_ARM) return &ArmyKeys();
  if (tag == TAG_MDL) return &ModuleKeys();
  if (tag == TAG_EFF) return &EffectKeys();
  if (tag == TAG_SHT) return &ShotKeys();
  return nullptr;
}

// Works line by line, with indentation deciding the meaning. Column 0 starts a record, lines
// deeper than a "tree" line are nodes, and other indented lines are fields of the current record.
// The first error stops the parse with false and a message with its line number, leaving the
// records read so far in `source`.
inline bool ParseText(const std::string& text, Source& source, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  uint32_t number = 0;
  // Points into source.records, which may move when it grows, so it is taken anew after each
  // emplace_back.
  Record* record = nullptr;
  size_t treeIndent = 0;
  bool inTree = false;
  // The path from the root to the node read last, with indents strictly increasing; the top is the
  // parent of the next deeper node.
  std::vector<std::pair<size_t, Node*>> stack;  // indent, node
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comments are cut before the indent is measured, so a line holding only a comment counts as
    // blank and does not end a tree.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // The indent is a count of characters, so a tab weighs the same as one space.
    const size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string::npos) continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    std::vector<int64_t> values;
    for (const std::string& a : args) {
      int64_t v;
      // A word that is no number still gets a 0, so `values` and `args` keep the same indexes. In
      // "node hull 0 90 0", values[0] stands for the name and the angles are values[1] to
      // values[3].
      values.push_back(ParseNumber(a, v) ? v : 0);
    }
    static const std::map<std::string, uint32_t> kBlocks = {
        {"army", TAG_ARM}, {"module", TAG_MDL}, {"effect", TAG_EFF}, {"shot", TAG_SHT}};
    if (indent == 0) {
      const auto block = kBlocks.find(key);
      if (block == kBlocks.end() || values.size() != 1) return fail("expected army, module, effect or shot with an id");
      if (source.tag != 0 && source.tag != block->second) return fail("one kind of record per file");
      source.tag = block->second;
      source.records.emplace_back();
      record = &source.records.back();
      record->id = uint32_t(values[0]);
      inTree = false;
      continue;
    }
    if (record == nullptr) return fail("a field outside a record");
    // Nodes at this indent or deeper are popped first, which leaves the parent on top. With open
    // nodes at indents 4, 6 and 8, a new line at 6 pops 8 and 6 and becomes a child of the node at
    // 4.
    if (inTree && indent > treeIndent) {
      while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
      Node node;
      if (key == "empty") {
        node.empty = true;
      } else if (key == "node" && source.tag == TAG_MDL && !args.empty()) {
        node.model = args[0];
        // Starts at 1 because the first argument is the model name; "attach" has no name, so its
        // angles start at 0.
        for (size_t a = 1; a < args.size() && a <= 3; ++a) node.angles[a - 1] = int32_t(values[a]);
      } else if (key == "attach" && source.tag == TAG_MDL) {
        node.attachment = true;
        for (size_t a = 0; a < args.size() && a < 3; ++a) node.angles[a] = int32_t(values[a]);
      } else if (key == "place" && source.tag == TAG_ARM && !values.empty() && values.size() <= 8) {
        for (int64_t v : values) node.ids.push_back(uint32_t(v));
      } else {
        return fail("expected a tree node");
      }
      Node* parent = stack.empty() ? nullptr : stack.back().second;
      // An empty stack means that no open node is shallower than this line: it is either the first
      // node or a second root, which is refused.
      if (parent == nullptr) {
        if (record->hasTree) return fail("a tree has one root");
        record->hasTree = true;
        record->root = node;
        stack.push_back({indent, &record->root});
      } else {
        // Growing this vector may move the new node's siblings, but the pops above have already
        // taken them off the stack. The pointers left are ancestors, held in vectors that do not
        // change here, so they stay valid.
        parent->children.push_back(node);
        stack.push_back({indent, &parent->children.back()});
      }
      continue;
    }
    // A line no deeper than "tree" ends the tree and is read as an ordinary field.
    inTree = false;
    if (key == "tree") {
      if (source.tag != TAG_ARM && source.tag != TAG_MDL) return fail("only armies and modules have trees");
      inTree = true;
      treeIndent = indent;
      // Drops pointers left from an earlier record's tree, which may be stale once source.records
      // has grown.
      stack.clear();
      continue;
    }
    if (key == "model" && (source.tag == TAG_EFF || source.tag == TAG_SHT) && args.size() == 1) {
      // Write stores two bytes per character plus a terminator, so 33 characters take 68 bytes.
      if (args[0].size() > 33) return fail("a model name has at most 33 characters");
      record->model = args[0];
      continue;
    }
    // A record exists by now, so the tag came from kBlocks and has a key table.
    const auto& keys = *KeysOf(source.tag);
    const auto found = keys.find(key);
    if (found == keys.end()) return fail("unknown key " + key);
    const Key& k = found->second;
    if (values.empty()) return fail("a value is missing");
    // "damage all 5" puts 5 in every damage word. This is tested before "dying", so "dying all 0"
    // sets every effect and tick word.
    if (args[0] == "all" && values.size() == 2) {
      for (uint32_t i = 0; i < k.words; ++i) record->words[k.offset + 4 * i] = int32_t(values[1]);
      continue;
    }
    if (key == "dying") {  // dying STAGE EFFECT TICKS
      // The stage is range-checked because it becomes part of an offset: stage 2 writes its effect
      // at MT_DYING_STAGES + 16 and its ticks at + 20.
      if (values.size() != 3 || values[0] < 0 || values[0] >= int64_t(MODULE_DYING_STAGES)) return fail("dying stage effect ticks");
      record->words[MT_DYING_STAGES + 8 * uint32_t(values[0])] = int32_t(values[1]);
      record->words[MT_DYING_STAGES + 8 * uint32_t(values[0]) + 4] = int32_t(values[2]);
      continue;
    }
    if (values.size() > k.words) return fail("too many values for " + key);
    // Only the low 32 bits are kept, so 0xFFFFFFFF is held as -1 and Write puts out the same bits
    // again.
    for (size_t i = 0; i < values.size(); ++i) record->words[k.offset + 4 * uint32_t(i)] = int32_t(values[i]);
  }
  if (source.tag == 0) return fail("no records");
  return true;
}

// Grows the image when the word lies past its end; the bytes added are zero. Growth may move the
// buffer, so callers keep offsets, not pointers.
inline void Put(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  if (out.size() < offset + 4) out.resize(offset + 4);
  WriteU32(out.data() + offset, value);
}

inline void PutName(std::vector<uint8_t>& out, size_t offset, const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (out.size() < offset + 2 * i + 2) out.resize(offset + 2 * i + 2);
    // The cast to uint8_t stops sign extension: where char is signed, byte 0xE9 would otherwise
    // become 0xFFE9.
    WriteU16(out.data() + offset + 2 * i, uint8_t(name[i]));
  }
  if (out.size() < offset + 2 * name.size() + 2) out.resize(offset + 2 * name.size() + 2);
  // An empty name still gets its terminator, two zero bytes.
  WriteU16(out.data() + offset + 2 * name.size(), 0);
}

// Appends a node and its children at the end of the image; the result is its offset.
inline uint32_t WriteNode(std::vector<uint8_t>& out, uint32_t tag, const Node& node) {
  // Offsets count from the start of the whole image, since `out` already holds the header space
  // and the earlier records.
  const uint32_t at = uint32_t(out.size());
  if (tag == TAG_ARM) {
    out.resize(at + AN_SIZE);
    Put(out, at + AN_CHILD_COUNT, uint32_t(node.children.size()));
    for (size_t k = 0; k < node.ids.size(); ++k) Put(out, at + AN_MODULE_IDS + 4 * k, node.ids[k]);
  } else {
    const size_t nameBytes = node.attachment ? 0 : 2 * node.model.size() + 2;
    // Rounds the size up to a multiple of 4, so that whatever is appended next stays aligned: 38
    // bytes become 40. The name "ab" needs 6 bytes with its terminator, while an attachment needs
    // none.
    out.resize(at + ((MN_MODEL_NAME + nameBytes + 3) & ~size_t(3)));
    Put(out, at + MN_FLAGS, node.attachment ? 1 : 0);
    for (uint32_t a = 0; a < 3; ++a) Put(out, at + MN_REST_ANGLES + 4 * a, uint32_t(node.angles[a]));
    Put(out, at + MN_CHILD_COUNT, uint32_t(node.children.size()));
    if (!node.attachment) PutName(out, at + MN_MODEL_NAME, node.model);
  }
  const uint32_t children = tag == TAG_ARM ? uint32_t(AN_CHILDREN) : uint32_t(MN_CHILDREN);
  for (size_t i = 0; i < node.children.size(); ++i) {
    // An empty child is counted but not written, and its offset word stays 0. For children A,
    // empty, B the count is 3 and only places 0 and 2 are filled.
    if (node.children[i].empty) continue;
    const uint32_t child = WriteNode(out, tag, node.children[i]);
    // Set after the recursive call, which returns where the child landed; its whole subtree now
    // follows this node.
    Put(out, at + children + 4 * uint32_t(i), child);
  }
  return at;
}

// Lays out header space, then each record: a fixed part followed, for armies and modules, by its
// tree. The tag must be one of the four kinds, as it is after a successful ParseText.
inline std::vector<uint8_t> Write(const Source& source) {
  std::vector<uint8_t> out(TYPE_RECORDS_OFFSET);
  // Starts with the shot values; the lines below replace them for the other kinds.
  uint32_t version = VERSION_SHT, fixed = ST_RECORD_SIZE;
  if (source.tag == TAG_ARM) version = VERSION_ARM, fixed = AT_FIXED_SIZE;
  if (source.tag == TAG_MDL) version = VERSION_MDL, fixed = MT_FIXED_SIZE;
  if (source.tag == TAG_EFF) version = VERSION_EFF, fixed = ET_RECORD_SIZE;
  const auto& keys = *KeysOf(source.tag);
  for (const Record& record : source.records) {
    const uint32_t start = uint32_t(out.size());
    out.resize(start + fixed);
    for (const auto& [name, key] : keys)
      for (uint32_t i = 0; i < key.words; ++i) Put(out, start + key.offset + 4 * i, uint32_t(key.absent));
    if (source.tag == TAG_MDL)  // the dying stages' ticks share the effect key
      for (uint32_t i = 0; i < MODULE_DYING_STAGES; ++i) Put(out, start + MT_DYING_STAGES + 8 * i + 4, 0);
    // Must follow the defaults above, which would otherwise overwrite the values from the source.
    for (const auto& [offset, value] : record.words) Put(out, start + offset, uint32_t(value));
    Put(out, start + TYPE_RECORD_ID, record.id);
    if (source.tag == TAG_EFF) PutName(out, start + ET_MODEL_NAME, record.model);
    if (source.tag == TAG_SHT) PutName(out, start + ST_MODEL_NAME, record.model);
    if (record.hasTree) {
      // The tree goes behind the fixed part, so that part must have its full size before this
      // call.
      const uint32_t root = WriteNode(out, source.tag, record.root);
      Put(out, start + (source.tag == TAG_ARM ? uint32_t(AT_ROOT_NODE) : uint32_t(MT_MODEL_ROOT)), root);
    }
    // The size is known only once the tree has been appended. Effects and shots have no tree and
    // store no size here.
    if (source.tag == TAG_ARM || source.tag == TAG_MDL) Put(out, start + AT_SIZE, uint32_t(out.size() - start));
  }
  std::vector<uint8_t> header(RESOURCE_HEADER_SIZE);
  // Comes last because the header takes the length of the finished image.
  WriteResourceHeader(header.data(), source.tag, uint32_t(out.size()), version);
  std::copy(header.begin(), header.end(), out.begin());
  // Follows the copy, so the copied header cannot overwrite the count.
  Put(out, RH_COUNT, uint32_t(source.records.size()));
  return out;
}

}  // namespace typewriter
