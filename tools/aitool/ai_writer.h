// The parameter compiler, header-only so that the tests build "engine\ki.dat"
// from the same text: `name = value` lines to the 0x200-byte block, and back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "world/ai/ai_parameter_layout.h"

namespace aiwriter {

inline const AiParameterName* FindName(const std::string& name) {
  for (const AiParameterName& entry : AI_PARAMETER_NAMES)
    if (name == entry.name) return &entry;
  return nullptr;
}

inline std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Decimal or 0x hex, optionally negative, within the signed 32-bit range
// (hex words up to 0xFFFFFFFF are taken as their bit pattern).
inline bool ParseValue(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const std::string body = hex ? digits.substr(2) : digits;
  if (body.empty() || body.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : body) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else return false;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (negative) {
    if (value > 0x80000000ull) return false;
    out = int32_t(-int64_t(value));
    return true;
  }
  if (value > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return false;
  out = int32_t(uint32_t(value));
  return true;
}

// Lines end in CR LF, LF or CR; `#` starts a comment. Every named word once.
inline bool ParseText(const std::string& text, std::vector<uint8_t>& block, std::string& error) {
  block.assign(AI_PARAMETERS_SIZE, 0);
  std::vector<bool> seen(AI_PARAMETERS_SIZE / 4, false);
  size_t at = 0;
  for (uint32_t line = 1; at <= text.size(); ++line) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(at, end - at);
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    if (const size_t hash = content.find('#'); hash != std::string::npos) content.resize(hash);
    content = Trim(content);
    if (content.empty()) continue;
    const std::string where = "line " + std::to_string(line) + ": ";
    const size_t equals = content.find('=');
    if (equals == std::string::npos) return error = where + "expected name = value", false;
    const std::string name = Trim(content.substr(0, equals));
    const AiParameterName* entry = FindName(name);
    if (entry == nullptr) return error = where + "unknown parameter '" + name + "'", false;
    int32_t value = 0;
    if (!ParseValue(Trim(content.substr(equals + 1)), value)) return error = where + "bad value", false;
    if (seen[entry->offset / 4]) return error = where + "'" + name + "' given twice", false;
    seen[entry->offset / 4] = true;
    const uint32_t u = uint32_t(value);
    for (uint32_t b = 0; b < 4; ++b) block[entry->offset + b] = uint8_t(u >> (8 * b));
  }
  return true;
}

// The named words of a block as text; words no decision reads are left out.
inline bool WriteText(const std::vector<uint8_t>& block, std::string& text, std::string& error) {
  if (block.size() < AI_PARAMETERS_MINIMUM)
    return error = "a parameter file holds at least " + std::to_string(AI_PARAMETERS_MINIMUM) + " bytes", false;
  text.clear();
  for (const AiParameterName& entry : AI_PARAMETER_NAMES) {
    const uint8_t* p = block.data() + entry.offset;
    const int32_t value = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    text += std::string(entry.name) + " = " + std::to_string(value) + "\n";
  }
  return true;
}

}  // namespace aiwriter
