#pragma once
// Threads for the background commands. The pool grows whenever every thread is busy (a download has no
// time limit, so a fixed pool could starve the other commands) and keeps idle threads for reuse. Threads
// are detached: a running job never holds the process's exit back.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace morvo {

class WorkerPool {
 public:
  // Starts a detached thread running the function; throws (std::system_error) when none can be had.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  WorkerPool();
  explicit WorkerPool(ThreadStarter start_thread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. When it needs a new thread and none can be started, the job is taken back unrun and
  // the failure's text is returned, so the caller can answer for it; the job then never runs.
  std::expected<void, std::string> submit(std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
  ThreadStarter start_thread_;
};

}  // namespace morvo
