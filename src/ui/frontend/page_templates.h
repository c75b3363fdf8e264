// Helpers for the screen templates of the front end's pages: records placed
// around the screen centre and linked as children in the order they are
// added, with links as byte offsets of the template block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/window_records.h"

class PageTemplateBuilder {
 public:
  explicit PageTemplateBuilder(const void* block) : base_(static_cast<const uint8_t*>(block)) {}

  void Root(WindowRecord& root, const WindowClassTable* cls) {
    Clear(root, cls);
    root.Parent = TEMPLATE_NO_LINK;
    root.RightAnchor = root.BottomAnchor = ANCHOR_FULL;
    root.Flags = WINDOW_ACTIVE | WINDOW_FOCUSABLE;
  }

  // A child of `parent` at (left, top)-(right, bottom) from the parent's centre.
  void Add(WindowRecord& w, WindowRecord& parent, const WindowClassTable* cls, int32_t left, int32_t top, int32_t right,
           int32_t bottom, uint32_t flags = 0, uint32_t state = 0) {
    Clear(w, cls);
    w.Parent = TemplateLink(Offset(&parent));
    w.LeftAnchor = w.TopAnchor = w.RightAnchor = w.BottomAnchor = ANCHOR_HALF;
    w.LeftOffset = left;
    w.TopOffset = top;
    w.RightOffset = right;
    w.BottomOffset = bottom;
    w.Flags = flags;
    w.State = state;
    WindowRecord*& last = LastChildOf(parent);
    if (last == nullptr) parent.FirstChild = TemplateLink(Offset(&w));
    else last->NextSibling = TemplateLink(Offset(&w));
    last = &w;
  }

  // A page of a page stack: no siblings; it fills the stack.
  void Page(WindowRecord& page, WindowRecord& stack, WindowRecord*& slot, const WindowClassTable* cls) {
    Clear(page, cls);
    page.Parent = TemplateLink(Offset(&stack));
    page.RightAnchor = page.BottomAnchor = ANCHOR_FULL;
    slot = TemplateLink(Offset(&page));
  }

  // The content of a scroll view: its size in the offsets.
  void Content(WindowRecord& w, WindowRecord& view, const WindowClassTable* cls, int32_t width, int32_t height,
               uint32_t flags = 0, uint32_t state = 0) {
    Add(w, view, cls, 0, 0, width, height, flags, state);
    w.LeftAnchor = w.TopAnchor = w.RightAnchor = w.BottomAnchor = 0;
  }

  // A child already added, stretched over its whole parent.
  static void FillScreen(WindowRecord& w) {
    w.LeftAnchor = w.TopAnchor = 0;
    w.RightAnchor = w.BottomAnchor = ANCHOR_FULL;
    w.LeftOffset = w.TopOffset = w.RightOffset = w.BottomOffset = 0;
  }

  size_t Offset(const void* field) const { return size_t(static_cast<const uint8_t*>(field) - base_); }

 private:
  static constexpr uint32_t PARENTS = 64;

  static void Clear(WindowRecord& w, const WindowClassTable* cls) {
    w = WindowRecord{};
    w.Class = cls;
    w.Width = w.Height = TEMPLATE_UNRELOCATED;
    w.NextSibling = w.FirstChild = TEMPLATE_NO_LINK;
  }

  WindowRecord*& LastChildOf(const WindowRecord& parent) {
    for (uint32_t i = 0; i < used_; ++i)
      if (parents_[i] == &parent) return last_[i];
    parents_[used_] = &parent;
    last_[used_] = nullptr;
    return last_[used_++];
  }

  const uint8_t* base_;
  const WindowRecord* parents_[PARENTS] = {};
  WindowRecord* last_[PARENTS] = {};
  uint32_t used_ = 0;
};
