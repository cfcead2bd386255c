#pragma once
// Threads for the background commands. The pool grows whenever every thread is busy (a download has no
// time limit, so a fixed pool could starve the other commands) and keeps idle threads for reuse. Threads
// are detached: a running job never holds the process's exit back.
#include <functional>
#include <memory>

namespace morvo {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvo
