// The task pool: one queue of groups, one flag per task.
#include "task_pool.h"

#include <condition_variable>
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
  std::vector<char> done;
  size_t awaited = 0;  // the task the caller waits for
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
      for (size_t task : group) {
        lock.unlock();
        runner->run(worker, task);
        lock.lock();
        done[task] = 1;
        // The caller takes the tasks in order and waits for one at a time.
        if (task == awaited) task_done.notify_one();
      }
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
    s.done.assign(count, 0);
    s.awaited = 0;
    for (const std::vector<size_t>& group : groups) {
      if (!group.empty()) s.queue.push_back(&group);
    }
  }
  s.work_ready.notify_all();
  for (size_t task = 0; task < count; ++task) {
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.awaited = task;
      s.task_done.wait(lock, [&s, task] { return s.done[task] != 0; });
    }
    runner.finished(task);
  }
}

}  // namespace tolvane
