// A thread that writes the converter's full output blocks to a pipe while
// the next block is converted, so that the copy into the pipe and the wake-up
// of its reader are no longer on the converting thread's way.
#pragma once

#include <memory>

#include "platform/file_system.h"
#include "text_writer.h"

namespace tolvane {

/// Writes blocks handed over by one TextWriter to `file`, in their order, on
/// a thread of its own. Lives as long as the writer writes through it.
class WriteBehind final : public BlockWriter {
 public:
  /// Starts the thread. Returns null when no thread or buffer can be had;
  /// the writer then writes as before.
  static std::unique_ptr<WriteBehind> start(platform::FileHandle file);
  /// Writes what is left, then ends the thread.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  uint8_t* hand_over(uint8_t* block, size_t size, int* error) override;
  int wait() override;

 private:
  struct State;
  explicit WriteBehind(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tolvane
