// Writes the 'rom' room file from a text description (see README.md) and
// reads one back as text; shared by the roomtool program, the tests and the
// fuzz seeds (header-only, standard library only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <type_traits>
#include <string>
#include <vector>

namespace roomwriter {

// Converts between a line-based room description and the binary room file. Parse fills a Room
// whose links between nodes are still labels; Write lays out header, records and nodes, and turns
// those labels into file offsets. ToText goes the other way straight from the bytes, without
// building a Room, and makes labels out of the offsets. The size limits and field offsets below
// are shared by both directions, so a layout change has to be made in Write and ToText together.
constexpr uint32_t HEADER_SIZE = 0x200;
// The characters "rom" and a zero byte when stored low byte first.
constexpr uint32_t TAG_ROM = 0x006d6f72;
constexpr uint32_t VERSION_ROM = 0x10005;
constexpr uint32_t RECORD_HEAD = 0x200;     // a record before its hotspots
constexpr uint32_t HOTSPOT_BYTES = 0x200;
constexpr uint32_t LIGHTS_AT = 0x50;
// The lights fill the rest of the record head exactly: 0x50 + 27 * 16 = 0x200. One more would run
// into the first hotspot.
constexpr uint32_t LIGHT_LIMIT = 27;
// Keys start at 0x40 in a hotspot and take 32 bytes each, so nine end at 0x160, inside its 0x200
// bytes.
constexpr uint32_t KEY_LIMIT = 9;
// Six offsets from 0x14 end at 0x2c, before the name at 0x34.
constexpr uint32_t CHILD_LIMIT = 6;
constexpr uint32_t NODE_NAME_AT = 0x34;

// The label exists only in the description; the file refers to a node by its offset.
struct Node {
  std::string label;
  std::string model;  // "gfx\modelle\x.spr"
  int32_t angles[3] = {0, 0, 0};
  std::vector<std::string> children;
};
struct Key {
  int32_t v[6] = {};
  uint32_t time = 0;
};
struct Hotspot {
  int32_t hover[6] = {};
  uint32_t caption = 0, record = 0;
  int32_t action = 0;
  uint32_t target = 0, sound = 0;
  std::vector<Key> keys;
};
struct Light {
  uint32_t colour = 0;
  int32_t radius = 0;
};
struct Record {
  uint32_t number = 0;
  std::string root;  // empty: no models
  // A set of the numbers 0 to 127, one bit each, 32 to a word.
  uint32_t visible[4] = {};
  int32_t camera[6] = {};
  uint32_t tint = 0xFF808080;
  std::vector<Light> lights;
  std::vector<Hotspot> hotspots;
};
struct Room {
  std::vector<Node> nodes;
  std::vector<Record> records;
};

// Stores the low byte first. There is no range check, so the caller must have sized the buffer.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Reads past the end give 0, which lets ToText read fields of a short file without checking each
// one.
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Parses the description; false with a message naming the line.
inline bool Parse(const std::string& text, Room& room, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // These point into vectors that may move their elements when they grow, so each is set again
  // right after its vector gets a new element.
  Node* node = nullptr;
  Record* record = nullptr;
  Hotspot* hotspot = nullptr;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  // Reads one whole word as a number. Base 0 accepts decimal, 0x and leading-zero octal, so 010 is
  // 8, and "12ab" is refused because only two of its four characters are used. Going through 64
  // bits lets 0xFF808080 be read for a signed field too.
  auto integer = [](std::istringstream& s, auto& v) {
    std::string word;
    if (!(s >> word)) return false;
    try {
      size_t used = 0;
      const long long value = std::stoll(word, &used, 0);
      if (used != word.size()) return false;
      v = static_cast<std::remove_reference_t<decltype(v)>>(value);
    } catch (...) {
      return false;
    }
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A # starts a comment anywhere in the line, so labels and model paths cannot contain one.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string word;
    if (!(s >> word)) continue;
    if (word == "node") {
      room.nodes.emplace_back();
      node = &room.nodes.back();
      if (!(s >> node->label >> node->model)) return fail("node LABEL MODEL [A B C]");
      // The angles are optional: reading stops at the first one missing and the rest stay 0.
      for (int32_t& a : node->angles)
        if (!integer(s, a)) break;
    } else if (word == "child") {
      std::string label;
      if (node == nullptr || !(s >> label)) return fail("child LABEL after a node");
      if (node->children.size() == CHILD_LIMIT) return fail("at most 6 children");
      node->children.push_back(label);
    } else if (word == "record") {
      room.records.emplace_back();
      record = &room.records.back();
      // Makes hover and key fail until the new record has a hotspot of its own.
      hotspot = nullptr;
      // Child lines need only a node and are handled above; the statements below need a record.
      if (!integer(s, record->number)) return fail("record NUMBER");
    } else if (record == nullptr) {
      return fail("'" + word + "' outside a record");
    } else if (word == "root") {
      if (!(s >> record->root)) return fail("root LABEL");
    } else if (word == "visible") {
      uint32_t n;
      // Takes numbers up to the first word that is not one, normally the end of the line. A
      // negative number turns into a large unsigned one and fails the range test.
      while (integer(s, n)) {
        if (n >= 128) return fail("visible numbers are 0 to 127");
        // Number 37 sets bit 5 of word 1.
        record->visible[n >> 5] |= 1u << (n & 31);
      }
    } else if (word == "camera") {
      for (int32_t& v : record->camera)
        if (!integer(s, v)) return fail("camera X Y Z NEAR YAW PITCH");
    } else if (word == "tint") {
      if (!integer(s, record->tint)) return fail("tint ARGB");
    } else if (word == "light") {
      Light l;
      if (!integer(s, l.colour) || !integer(s, l.radius)) return fail("light COLOUR RADIUS");
      if (record->lights.size() == LIGHT_LIMIT) return fail("at most 27 lights");
      record->lights.push_back(l);
    } else if (word == "hotspot") {
      record->hotspots.emplace_back();
      hotspot = &record->hotspots.back();
      if (!integer(s, hotspot->record) || !integer(s, hotspot->caption) || !integer(s, hotspot->action) ||
          !integer(s, hotspot->target) || !integer(s, hotspot->sound))
        return fail("hotspot RECORD CAPTION ACTION TARGET SOUND");
    } else if (hotspot == nullptr) {
      return fail("'" + word + "' outside a hotspot");
    } else if (word == "hover") {
      for (int32_t& v : hotspot->hover)
        if (!integer(s, v)) return fail("hover X Y Z NEAR YAW PITCH");
    } else if (word == "key") {
      Key k;
      for (int32_t& v : k.v)
        if (!integer(s, v)) return fail("key X Y Z NEAR YAW PITCH TIME");
      if (!integer(s, k.time)) return fail("key X Y Z NEAR YAW PITCH TIME");
      if (hotspot->keys.size() == KEY_LIMIT) return fail("at most 9 keys");
      hotspot->keys.push_back(k);
    } else {
      return fail("unknown statement '" + word + "'");
    }
  }
  return true;
}

// The file: header, records, then the nodes. False when a label is unknown
// or a node is used twice.
inline bool Write(const Room& room, std::vector<uint8_t>& out, std::string& error) {
  // Maps labels to positions in the node list; when a label is repeated, the last node with it is
  // the one found.
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < room.nodes.size(); ++i) index[room.nodes[i].label] = i;
  size_t size = HEADER_SIZE;
  for (const Record& r : room.records) size += RECORD_HEAD + HOTSPOT_BYTES * r.hotspots.size();
  // All node offsets are fixed before anything is written, because records come first in the file
  // but already hold the offsets of their root nodes.
  std::vector<uint32_t> at(room.nodes.size());
  for (size_t i = 0; i < room.nodes.size(); ++i) {
    at[i] = uint32_t(size);
    // The name takes two bytes per character plus a terminator, rounded up to a multiple of 4:
    // four characters give 52 + 10 = 62, so 64 bytes.
    size += (NODE_NAME_AT + 2 * (room.nodes[i].model.size() + 1) + 3) & ~size_t(3);
  }
  // The zero fill supplies whatever is not written below: unused light, key and child slots,
  // padding and the terminators of the names.
  out.assign(size, 0);
  Put32(out, 0x000, TAG_ROM);
  Put32(out, 0x004, uint32_t(size));
  Put32(out, 0x00c, VERSION_ROM);
  Put32(out, 0x0b0, uint32_t(room.records.size()));
  std::vector<int> used(room.nodes.size(), 0);
  auto offsetOf = [&](const std::string& label, uint32_t& offset) {
    const auto found = index.find(label);
    if (found == index.end()) {
      error = "no node '" + label + "'";
      return false;
    }
    // The count covers roots and children together, so two records cannot share a root either.
    if (used[found->second]++ != 0) {
      error = "node '" + label + "' is used twice";
      return false;
    }
    offset = at[found->second];
    return true;
  };
  size_t p = HEADER_SIZE;
  for (const Record& r : room.records) {
    const uint32_t bytes = uint32_t(RECORD_HEAD + HOTSPOT_BYTES * r.hotspots.size());
    Put32(out, p + 0x000, bytes);
    // 0 stands for no models and cannot be a real offset, since nodes lie behind the header.
    uint32_t root = 0;
    if (!r.root.empty() && !offsetOf(r.root, root)) return false;
    Put32(out, p + 0x004, root);
    Put32(out, p + 0x008, r.number);
    for (int i = 0; i < 4; ++i) Put32(out, p + 0x010 + 4 * i, r.visible[i]);
    for (int i = 0; i < 6; ++i) Put32(out, p + 0x020 + 4 * i, uint32_t(r.camera[i]));
    Put32(out, p + 0x038, uint32_t(r.lights.size()));
    Put32(out, p + 0x03c, uint32_t(r.hotspots.size()));
    Put32(out, p + 0x040, r.tint);
    for (size_t l = 0; l < r.lights.size(); ++l) {
      // Of the 16 bytes per light only the first eight are written.
      Put32(out, p + LIGHTS_AT + 16 * l, r.lights[l].colour);
      Put32(out, p + LIGHTS_AT + 16 * l + 4, uint32_t(r.lights[l].radius));
    }
    for (size_t h = 0; h < r.hotspots.size(); ++h) {
      const Hotspot& s = r.hotspots[h];
      const size_t q = p + RECORD_HEAD + HOTSPOT_BYTES * h;
      for (int i = 0; i < 6; ++i) Put32(out, q + 4 * i, uint32_t(s.hover[i]));
      // The file has the caption before the record number, the description the other way round.
      Put32(out, q + 0x18, s.caption);
      Put32(out, q + 0x1c, s.record);
      Put32(out, q + 0x20, uint32_t(s.action));
      Put32(out, q + 0x24, uint32_t(s.keys.size()));
      Put32(out, q + 0x28, s.target);
      Put32(out, q + 0x2c, s.sound);
      for (size_t k = 0; k < s.keys.size(); ++k) {
        for (int i = 0; i < 6; ++i) Put32(out, q + 0x40 + 32 * k + 4 * i, uint32_t(s.keys[k].v[i]));
        Put32(out, q + 0x40 + 32 * k + 0x18, s.keys[k].time);
      }
    }
    p += bytes;
  }
  for (size_t i = 0; i < room.nodes.size(); ++i) {
    const Node& n = room.nodes[i];
    // The same offset that was handed out to the records and parents, so the nodes must stay in
    // list order.
    const size_t q = at[i];
    for (int a = 0; a < 3; ++a) Put32(out, q + 4 + 4 * a, uint32_t(n.angles[a]));
    Put32(out, q + 0x10, uint32_t(n.children.size()));
    for (size_t c = 0; c < n.children.size(); ++c) {
      uint32_t child = 0;
      if (!offsetOf(n.children[c], child)) return false;
      Put32(out, q + 0x14 + 4 * c, child);
    }
    for (size_t u = 0; u < n.model.size(); ++u) {
      // Each byte of the path becomes a 16-bit character with a zero high byte.
      out[q + NODE_NAME_AT + 2 * u] = uint8_t(n.model[u]);
      out[q + NODE_NAME_AT + 2 * u + 1] = 0;
    }
  }
  return true;
}

// A file as text in the form Parse reads; nodes are labelled by offset. The
// records are read as far as the file holds them.
inline std::string ToText(const std::vector<uint8_t>& b) {
  std::ostringstream o;
  const uint32_t count = Get32(b, 0x0b0);
  o << "# room file, version 0x" << std::hex << Get32(b, 0x00c) << std::dec << ", " << count << " records\n";
  // Work list of node offsets: the roots are collected while the records are read, the children
  // later.
  std::vector<uint32_t> nodes;
  size_t p = HEADER_SIZE;
  auto hex = [](uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08x", v);
    return std::string(s);
  };
  // Stops at the stored count or where a whole record head no longer fits in the file.
  for (uint32_t r = 0; r < count && p + RECORD_HEAD <= b.size(); ++r) {
    const uint32_t bytes = Get32(b, p);
    o << "\nrecord " << Get32(b, p + 8) << "\n";
    if (const uint32_t root = Get32(b, p + 4); root != 0) {
      o << "root n" << root << "\n";
      nodes.push_back(root);
    }
    std::string visible;
    // The reverse of the bit setting in Parse.
    for (uint32_t n = 0; n < 128; ++n)
      if (Get32(b, p + 0x10 + 4 * (n >> 5)) >> (n & 31) & 1) visible += " " + std::to_string(n);
    if (!visible.empty()) o << "visible" << visible << "\n";
    o << "camera";
    for (int i = 0; i < 6; ++i) o << " " << int32_t(Get32(b, p + 0x20 + 4 * i));
    o << "\ntint " << hex(Get32(b, p + 0x40)) << "\n";
    const uint32_t lights = Get32(b, p + 0x38), hotspots = Get32(b, p + 0x3c);
    // Capped at the limit Parse enforces, whatever count the file holds.
    for (uint32_t l = 0; l < lights && l < LIGHT_LIMIT; ++l)
      o << "light " << hex(Get32(b, p + LIGHTS_AT + 16 * l)) << " " << int32_t(Get32(b, p + LIGHTS_AT + 16 * l + 4))
        << "\n";
    for (uint32_t h = 0; h < hotspots && p + RECORD_HEAD + HOTSPOT_BYTES * (h + 1) <= b.size(); ++h) {
      const size_t q = p + RECORD_HEAD + HOTSPOT_BYTES * h;
      // The order Parse expects: record, caption, action, target, sound.
      o << "hotspot " << Get32(b, q + 0x1c) << " " << Get32(b, q + 0x18) << " " << int32_t(Get32(b, q + 0x20)) << " "
        << Get32(b, q + 0x28) << " " << Get32(b, q + 0x2c) << "\nhover";
      for (int i = 0; i < 6; ++i) o << " " << int32_t(Get32(b, q + 4 * i));
      o << "\n";
      const uint32_t keys = Get32(b, q + 0x24);
      for (uint32_t k = 0; k < keys && k < KEY_LIMIT; ++k) {
        o << "key";
        for (int i = 0; i < 6; ++i) o << " " << int32_t(Get32(b, q + 0x40 + 32 * k + 4 * i));
        o << " " << Get32(b, q + 0x40 + 32 * k + 0x18) << "\n";
      }
    }
    // A length of 0 would read the same record again until the count ran out.
    if (bytes == 0) break;
    p += bytes;
  }
  // The nodes, each once, children after their parent.
  std::vector<uint32_t> done;
  for (size_t i = 0; i < nodes.size() && i < 4096; ++i) {
    // Copied, not referenced, because adding children below may move the list.
    const uint32_t q = nodes[i];
    bool seen = false;
    for (const uint32_t d : done) seen = seen || d == q;
    // A node reached a second time is skipped, so nodes that refer to each other in a circle do
    // not repeat. One whose name would start past the end of the file is left out.
    if (seen || q + NODE_NAME_AT + 2 > b.size()) continue;
    done.push_back(q);
    std::string name;
    // Keeps the low byte of each character and ends at a zero character, the end of the file or 64
    // characters.
    for (size_t u = q + NODE_NAME_AT; u + 1 < b.size() && (b[u] | b[u + 1]) != 0 && name.size() < 64; u += 2)
      name += char(b[u]);
    o << "\nnode n" << q << " " << name;
    for (int a = 0; a < 3; ++a) o << " " << int32_t(Get32(b, q + 4 + 4 * a));
    o << "\n";
    const uint32_t children = Get32(b, q + 0x10);
    for (uint32_t c = 0; c < children && c < CHILD_LIMIT; ++c) {
      const uint32_t child = Get32(b, q + 0x14 + 4 * c);
      // The child is named before its own node line appears. Parse keeps labels as text and Write
      // looks them up once all nodes are known, so the order does not matter.
      o << "child n" << child << "\n";
      nodes.push_back(child);
    }
  }
  return o.str();
}

}  // namespace roomwriter
