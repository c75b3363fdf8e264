// The end of a level on the game screen: the end film in the results page,
// then the results with their three statistics tabs and two views until the
// player (or, in a network game, every player) is done.
#pragma once

#include <cstdint>

// The end sequence; returns when the results are left (or at once without an
// end film).
void PlayEndSequence();

// The GUI message handlers of the end film and the results page.
void OnEndMoviePress(uintptr_t argument);
void OnResultsDone(uintptr_t argument);
void OnResultsContinue(uintptr_t argument);
void OnResultsTab(uintptr_t argument);
void OnResultsView(uintptr_t argument);

// The level session's end-sequence routine and the continue command's enabling.
void InstallResultsScreenRoutines();
