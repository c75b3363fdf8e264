// The start and stop routines of the kernel and platform services, in the
// order the program entry calls them. Each is harmless when its service never
// started, because the fatal exit runs the shutdown from any point.
#pragma once

#include "platform/result.h"

// Memory (ends the program with its fixed message on failure).
void InitMemoryManager();
void ShutdownMemoryManager();

// Program directory, file operations, computer name, the file work buffer
// (ends the program with the fixed IO message on failure), start directory.
void InitKernelServices();
void RestoreStartDirectory();

// Processor features, clock vectors, locale texts.
void InitLocaleServices();

// Error vectors and error texts (ends with the fixed IO message on failure).
void InitFatalErrorExit();

Status ResolveStaticImports();
void FreeAllLibraries();

void InitTimerService();
void StopAllTimers();

Status InitInputDriver();
void ShutdownInputDriver();

Status InitSoundDriver();
void ShutdownSoundDriver();

Status InitNetworkDriver();  // always succeeds
void ShutdownNetworkDriver();

void LoadSettingsFile();
void SaveSettingsFile();
