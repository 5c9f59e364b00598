// The task pool: one queue of groups, one flag per task.
#include "task_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/descriptor_table.h"

namespace tolvane {

struct TaskPool::State {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable task_done;
  std::deque<const std::vector<size_t>*> queue;
  // A task's flag is set without the lock, and the caller is woken only
  // when it sleeps on that very task: with a few tasks of a few dozen
  // microseconds each per worker, a lock taken and a wake-up for every task
  // kept the workers queueing for the mutex.
  std::unique_ptr<std::atomic<unsigned char>[]> done;
  std::atomic<size_t> awaited{SIZE_MAX};  // the task the caller sleeps on
  TaskRunner* runner = nullptr;
  bool stopping = false;
  unsigned settled = 0;  // workers past their setup
  std::condition_variable worker_settled;

  void run_worker(unsigned worker) {
    // Before the pool is handed out, while this process holds no file that
    // a copy of the table could keep open (a locked one would stay locked).
    platform::use_own_descriptor_table();
    std::unique_lock<std::mutex> lock(mutex);
    ++settled;
    worker_settled.notify_one();
    for (;;) {
      work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      const std::vector<size_t>& group = *queue.front();
      queue.pop_front();
      lock.unlock();
      for (size_t task : group) {
        runner->run(worker, task);
        // Both this store and the caller's store of `awaited` are sequentially
        // consistent: either the caller sees the flag before it sleeps, or
        // this thread sees it waiting and wakes it under the lock, which the
        // caller holds until it sleeps.
        done[task].store(1);
        if (awaited.load() == task) {
          std::lock_guard<std::mutex> woken(mutex);
          task_done.notify_one();
        }
      }
      lock.lock();
    }
  }
};

TaskPool::TaskPool(unsigned workers) : state_(new (std::nothrow) State) {
  if (!state_) return;
  State& s = *state_;
  for (unsigned i = 0; i < workers; ++i) {
    try {
      s.threads.emplace_back([&s, i] { s.run_worker(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  s.worker_settled.wait(lock, [&s] { return s.settled == s.threads.size(); });
}

TaskPool::~TaskPool() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work_ready.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

unsigned TaskPool::workers() const {
  return state_ ? static_cast<unsigned>(state_->threads.size()) : 0;
}

void TaskPool::run(const std::vector<std::vector<size_t>>& groups, size_t count,
                   TaskRunner& runner) {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.runner = &runner;
    s.done.reset(new std::atomic<unsigned char>[count > 0 ? count : 1]);
    for (size_t task = 0; task < count; ++task) s.done[task].store(0, std::memory_order_relaxed);
    for (const std::vector<size_t>& group : groups) {
      if (!group.empty()) s.queue.push_back(&group);
    }
  }
  s.work_ready.notify_all();
  for (size_t task = 0; task < count; ++task) {
    if (s.done[task].load() == 0) {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.awaited.store(task);
      s.task_done.wait(lock, [&s, task] { return s.done[task].load() != 0; });
      s.awaited.store(SIZE_MAX);
    }
    runner.finished(task);
  }
}

}  // namespace tolvane
