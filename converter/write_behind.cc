// Output blocks written on a thread of their own.
#include "write_behind.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tolvane {

struct WriteBehind::State {
  platform::FileHandle file = platform::kNoFile;
  std::mutex lock;
  std::condition_variable work;  // a block to write, or the end
  std::condition_variable done;  // the block under way is written
  uint8_t* pending = nullptr;    // the block handed over and not yet written
  size_t pending_size = 0;
  uint8_t* free = nullptr;  // the buffer no write uses, handed back next
  int error = 0;            // of the first write that failed
  bool ending = false;
  std::unique_ptr<uint8_t[]> spare;
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      work.wait(held, [this] { return pending != nullptr || ending; });
      if (pending == nullptr) return;
      uint8_t* block = pending;
      size_t size = pending_size;
      held.unlock();
      bool written = platform::write_bytes(file, block, size);
      int failure = written ? 0 : (errno != 0 ? errno : EIO);
      held.lock();
      if (error == 0) error = failure;
      free = block;
      pending = nullptr;
      done.notify_all();
    }
  }
};

std::unique_ptr<WriteBehind> WriteBehind::start(platform::FileHandle file) {
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return nullptr;
  state->file = file;
  state->spare.reset(new (std::nothrow) uint8_t[TextWriter::kBufferSize]);
  if (!state->spare) return nullptr;
  state->free = state->spare.get();
  State* s = state.get();
  std::unique_ptr<WriteBehind> behind(new (std::nothrow) WriteBehind(std::move(state)));
  if (!behind) return nullptr;
  try {
    s->thread = std::thread([s] { s->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return behind;
}

WriteBehind::WriteBehind(std::unique_ptr<State> state) : state_(std::move(state)) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> held(state_->lock);
    state_->ending = true;
  }
  state_->work.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
}

uint8_t* WriteBehind::hand_over(uint8_t* block, size_t size, int* error) {
  State& s = *state_;
  std::unique_lock<std::mutex> held(s.lock);
  // Two buffers take turns: the one handed back is free once the write
  // before is done.
  s.done.wait(held, [&s] { return s.pending == nullptr; });
  *error = s.error;
  if (s.error != 0) return block;
  uint8_t* next = s.free;
  s.pending = block;
  s.pending_size = size;
  held.unlock();
  s.work.notify_one();
  return next;
}

int WriteBehind::wait() {
  State& s = *state_;
  std::unique_lock<std::mutex> held(s.lock);
  s.done.wait(held, [&s] { return s.pending == nullptr; });
  return s.error;
}

}  // namespace tolvane
