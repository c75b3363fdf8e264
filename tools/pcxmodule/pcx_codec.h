// The PCX reader and writer of "engine\pcx.fnc". Freestanding: no C library,
// no writable globals, all memory through the kernel services the module was
// given. The same source also builds into the tests and the fuzz target.
#pragma once

#include <cstdint>

#include "platform/code_module_abi.h"

namespace pcxcodec {

// Error numbers the module reports besides the memory manager's.
constexpr uint32_t ERROR_PCX_INVALID = 0x2c;  // not an image this module reads or writes

// Reads a ZSoft PCX file of `byteCount` bytes: 8 bits per pixel in one plane
// with the 256-colour palette at its end (a paletted frame), or in three planes
// (24-bit colour, an ARGB frame). `*image` receives a new one-frame 'gfx',
// allocated through `kernel`, not yet prepared for the display.
uint32_t DecodePcx(const CodeModuleImports& kernel, uint32_t byteCount, const uint8_t* bytes, void** image);

// Writes frame 0 of a 'gfx' (the block is as long as its total size says) as a
// run-length encoded PCX file: a paletted frame as 8-bit with its palette, an
// ARGB frame (a screen capture) as 24-bit. `*pcx` receives a new block of
// `*pcxSize` bytes allocated through `kernel`.
uint32_t EncodePcx(const CodeModuleImports& kernel, const uint8_t* image, void** pcx, uint32_t* pcxSize);

}  // namespace pcxcodec
