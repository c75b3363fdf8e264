// Scripted input for headless runs: VOSTRAK_HOST_INPUT names a text file of
// timed events that the host feeds to the window procedure and the input
// stand-ins as if a player had made them.
//
// One event a line: "<delay ms> <event> [numbers...]", the delay counted from the
// previous event (the first from the window's creation). '#' starts a comment.
// Window events: close, destroy, quit, activate, deactivate, key VK, keyup VK,
// syskey VK, syskeyup VK, char CODE. Other stand-ins take the events they
// know through ScriptEventSink (the mouse takes move, down, up, wheel).
// "wait N" holds the script until the game has noted mark N (a page that
// takes input is shown); the events after it are timed from that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ScriptEvent {
  uint32_t dueMs = 0;  // absolute, from the script's start
  std::string name;
  int32_t args[4] = {0, 0, 0, 0};
  int argCount = 0;
};

// Parses a script text; malformed lines are reported on stderr and skipped.
std::vector<ScriptEvent> ParseInputScript(const std::string& text);

// Another stand-in's receiver of script events it understands; returns true
// when it took the event.
using ScriptEventSink = bool (*)(const ScriptEvent& event);
void AddScriptEventSink(ScriptEventSink sink);
bool OfferScriptEvent(const ScriptEvent& event);

// Marks 0 to 63 that a script's "wait" takes: noted by the game, each kept
// until one wait takes it. Other numbers are never noted.
void NoteScriptMark(uint32_t mark);
bool ScriptMarkNoted(uint32_t mark);
bool TakeScriptMark(uint32_t mark);

}  // namespace host
