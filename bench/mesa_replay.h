// Mesa's llvmpipe (through OSMesa) drawing a sorted primitive list as the
// software fillers would: the yardstick of the rasterizer benchmarks. Built
// only where OSMesa is found (VOSTRAK_BENCH_OSMESA).
#pragma once

#if VOSTRAK_BENCH_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <map>
#include <vector>

#include "graphics/images.h"
#include "graphics/primitive_list.h"
#include "graphics/scene.h"
#include "platform/bytes.h"

namespace mesa_replay {

// The same sorted triangles through llvmpipe: screen coordinates under an
// orthographic projection, depth as z / 2^24 (less-or-equal), texels fetched
// nearest with repeat and modulated by the vertex colour, and per pixel rule
// the nearest fixed-function state (opaque; source-alpha blend; additive;
// source-alpha blend with depth writes). Runs of records with one state go
// out in one draw call. Each texture entry becomes a GL texture when a list
// that uses it is loaded.
struct MesaRenderer {
  OSMesaContext context = nullptr;
  std::vector<uint8_t> pixels;
  std::map<const TextureEntry*, GLuint> textures;

  bool Open(uint32_t width, uint32_t height, uint32_t bits) {
    context = OSMesaCreateContextExt(bits == 16 ? OSMESA_RGB_565 : OSMESA_BGRA, 24, 0, 0, nullptr);
    if (context == nullptr) return false;
    pixels.assign(size_t(width) * height * (bits / 8), 0);
    if (!OSMesaMakeCurrent(context, pixels.data(), bits == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE,
                           GLsizei(width), GLsizei(height)))
      return false;
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, 0, -1);  // y down, depth 0 near to 1 far
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    return true;
  }

  void Close() {
    if (context != nullptr) {
      for (const auto& [entry, name] : textures) glDeleteTextures(1, &name);
      OSMesaDestroyContext(context);
    }
    textures.clear();
    context = nullptr;
  }

  // 0 when the entry's frame cannot be read: the records then go untextured.
  GLuint Texture(const TextureEntry* entry) {
    if (const auto found = textures.find(entry); found != textures.end()) return found->second;
    GLuint name = 0;
    FrameView view;
    if (entry->Gfx != nullptr && LookupFrame(entry->Gfx, entry->FrameIndex, view) &&
        (view.BytesPerPixel == 1 || view.BytesPerPixel == 4)) {
      const uint32_t w = 1u << entry->Log2Width, h = 1u << entry->Log2Height;
      const size_t available = size_t(view.Frame.Width) * view.Frame.Height;
      std::vector<uint32_t> argb(size_t(w) * h, 0xFF808080u);
      for (size_t i = 0; i < argb.size() && i < available; ++i)
        argb[i] = view.BytesPerPixel == 1 ? PaletteArgb(view.Palette, view.Pixels[i]) : ReadU32(view.Pixels + 4 * i);
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    }
    textures[entry] = name;
    return name;
  }

  struct Vertex {
    float x, y, z, s, t;
    uint8_t colour[4];  // R, G, B, A
  };

  // The records in draw order, as vertex runs of one state each.
  struct Run {
    uint32_t slot;
    GLuint texture;
    uint32_t first, count;
  };
  std::vector<Vertex> vertices;
  std::vector<Run> runs;

  // Appends the list's records in its order; lists loaded one after another
  // draw as passes over one depth buffer.
  void Load(PrimitiveList* list) {
    for (TriangleRecord* r = FirstPrimitive(list); r != nullptr; r = NextPrimitive(list)) {
      const TextureEntry* entry = (r->Flags & TRI_TEXTURED) != 0 ? r->Texture : nullptr;
      const GLuint texture = entry != nullptr ? Texture(entry) : 0;
      uint32_t slot = (r->Flags & TRI_SLOT_MASK) >> 12;
      if ((r->Flags & TRI_OVERLAY) != 0 && slot != 2) slot = 1;
      if (runs.empty() || runs.back().slot != slot || runs.back().texture != texture)
        runs.push_back(Run{slot, texture, uint32_t(vertices.size()), 0});
      for (const TriangleVertex& v : r->Vertex) {
        // Whole pixels, as the fillers snap them.
        Vertex out{float(v.ScreenX & ~0xFFF) / 4096.0f,
                   float(v.ScreenY & ~0xFFF) / 4096.0f,
                   float(v.CameraZ & 0xFFFFFF) / float(1 << 24),
                   texture != 0 ? float(v.U) / float(0x100000) : 0.0f,
                   texture != 0 ? float(v.V) / float(0x100000) : 0.0f,
                   {uint8_t(v.Colour >> 16), uint8_t(v.Colour >> 8), uint8_t(v.Colour), uint8_t(v.Colour >> 24)}};
        vertices.push_back(out);
      }
      runs.back().count += 3;
    }
  }

  void Draw() {
    if (vertices.empty()) return;
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].s);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].colour);
    for (const Run& run : runs) {
      if (run.texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, run.texture);
      } else {
        glDisable(GL_TEXTURE_2D);
      }
      if (run.slot == 0) {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
      } else {
        glEnable(GL_BLEND);
        if (run.slot == 2) glBlendFunc(GL_ONE, GL_ONE);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(run.slot == 4 || run.slot == 6 ? GL_TRUE : GL_FALSE);
      }
      glDrawArrays(GL_TRIANGLES, GLint(run.first), GLsizei(run.count));
    }
  }

  // One frame as the fillers draw one: colour and depth cleared, every pass.
  void Frame() {
    glDepthMask(GL_TRUE);  // the last run may have left depth writes off, which the clear obeys
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Draw();
    glFinish();
  }
};

}  // namespace mesa_replay
#endif
