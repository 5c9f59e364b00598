// Worker threads that run numbered tasks in groups: each group's tasks in
// their order on one thread, the groups at once, and the tasks handed back
// to the caller strictly in the order of their numbers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tolvane {

/// What the workers do, and what the caller does with each finished task.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  /// Runs task `task` on worker `worker` (from 0); runs on that worker.
  virtual void run(unsigned worker, size_t task) = 0;
  /// Takes task `task` once it and every task before it are done; runs on
  /// the thread that called TaskPool::run().
  virtual void finished(size_t task) = 0;
};

class TaskPool {
 public:
  /// Starts up to `workers` threads; fewer when the system refuses more.
  /// Each has a table of open files of its own where the system allows it
  /// (platform/descriptor_table.h), taken before this returns, so that a file
  /// the caller opens afterwards is never held open by a worker's copy.
  explicit TaskPool(unsigned workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  /// The threads that started.
  unsigned workers() const;

  /// Runs the tasks 0 to `count` - 1, which `groups` divide among them (each
  /// task in one group, each group in ascending order), and calls
  /// runner.finished() for each in order; returns once all are finished.
  void run(const std::vector<std::vector<size_t>>& groups, size_t count, TaskRunner& runner);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvane
