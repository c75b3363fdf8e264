// Until the level session exists: the game main opens one full-screen world
// view over the sample field with the sample units standing on it.
#pragma once

// Starts the rasterizer and the primitive list, loads the field and the
// models and opens the screen; any failure ends the program with its error.
void OpenWorldViewPlaceholder();
