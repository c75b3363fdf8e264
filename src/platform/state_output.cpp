/*
 * Passes each call to the host's test-run routines with arguments and result unchanged; it keeps
 * no state of its own, and its header spares callers from including the host's headers.
 */
#include "platform/state_output.h"

#include "host/input_script.h"
#include "host/state_record.h"

bool StateHashOutputWanted() { return host::StateHashWanted(); }
bool OutputStateHash(uint32_t step, uint64_t hash) { return host::RecordStateHash(step, hash); }
bool StateStepsOutputReached() { return host::StateStepsReached(); }
bool SampleViewOutputWanted() { return host::SampleViewWanted(); }
bool StateDumpOutputWanted() { return host::StateDumpWanted(); }
void OutputStateDump(std::string_view text) { host::WriteStateDump(text); }
bool SaveStepWanted(uint32_t step) { return host::SaveStepWanted(step); }
void OutputPageShown(uint32_t page) { host::NoteScriptMark(page); }
