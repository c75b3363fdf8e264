// Screenshots: the whole screen as the next "screenNN.pcx" of the current
// folder. The game window's key, the end sequence's and the editor's share it.
#pragma once

// Nothing is written when the capture or the encoding fails; the number in
// ScreenshotName moves on after each write, 99 to 00 (overwriting the first).
void TakeScreenshot();
// The name's two digits one further: past 9 the units wrap and the tens grow,
// past 99 both wrap.
void AdvanceScreenshotNumber();
