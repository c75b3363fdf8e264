// The value widgets: ProgressBar, TransferProgressBar (fed by the datagram
// transport's block transfer counters) and Slider, the one value control.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/gui_messages.h"
#include "gui/window_records.h"

struct SampleHandle;

constexpr uint32_t PROGRESS_SHOW_PERCENT = 0x1;
constexpr int32_t PROGRESS_CURSOR_SHAPE = 6;
constexpr uint32_t FRAME_PROGRESS_LEFT = 0x7c;
constexpr uint32_t FRAME_PROGRESS_TROUGH = 0x7d;
constexpr uint32_t FRAME_PROGRESS_RIGHT = 0x7e;
constexpr uint32_t FRAME_PROGRESS_FILL_START = 0x7f;
constexpr uint32_t FRAME_PROGRESS_FILL = 0x80;
constexpr uint32_t FRAME_PROGRESS_FILL_END = 0x81;

struct ProgressBarRecord {
  WindowRecord Window;
  uint32_t Minimum;
  uint32_t Maximum;
  uint32_t Value;
};

// The block transfer counters of the datagram transport. The transport's
// receive poll (timer thread) writes them with WriteTransferCounters; the
// TransferProgressBar reads them as one snapshot. All zero: nothing transferred.
constexpr uint32_t TRANSFER_MAX_PEERS = 7;
struct TransferCounterSnapshot {
  uint32_t ReceiveBlockSize;     // the block this machine receives; 0 none
  uint32_t ReceiveBytesMissing;  // of that block
  uint32_t ServeBlockSize;       // the block this machine serves to its peers; 0 none
  uint32_t PeerCount;            // peers that take the served block (setup records 1 onwards)
  uint32_t PeerReceived[TRANSFER_MAX_PEERS];  // bytes each peer has received
};
struct TransferCounterTable {
  std::atomic<uint32_t> Sequence;  // odd while a write is under way
  std::atomic<uint32_t> ReceiveBlockSize;
  std::atomic<uint32_t> ReceiveBytesMissing;
  std::atomic<uint32_t> ServeBlockSize;
  std::atomic<uint32_t> PeerCount;
  std::atomic<uint32_t> PeerReceived[TRANSFER_MAX_PEERS];
};
extern TransferCounterTable TransferCounters;
void WriteTransferCounters(const TransferCounterSnapshot& counters);
TransferCounterSnapshot ReadTransferCounters();

// What a TransferProgressBar shows for a snapshot: false when it is hidden.
bool TransferProgressOf(const TransferCounterSnapshot& counters, ProgressBarRecord& bar);

// Slider.
constexpr uint32_t SLIDER_VERTICAL = 0x1;
constexpr uint32_t SLIDER_DRAGGING = 0x2;
constexpr uint32_t SLIDER_CLICK_SAMPLE = 0x4;
constexpr uint32_t SLIDER_REVERSED = 0x8;
constexpr uint32_t FRAME_SLIDER_H = 0xac;  // left end, track, right end, knob; +4 disabled
constexpr uint32_t FRAME_SLIDER_V = 0xb4;  // top end, track, bottom end, knob; +4 disabled
constexpr uint32_t FRAME_SLIDER_DISABLED_OFFSET = 4;

struct SliderRecord {
  WindowRecord Window;
  int32_t Minimum;
  int32_t Maximum;
  int32_t Value;
  int32_t Step;
  MessageId Message;
  SampleHandle* ClickSample;
};

extern const WindowClassTable ProgressBar;
extern const WindowClassTable TransferProgressBar;
extern const WindowClassTable Slider;
