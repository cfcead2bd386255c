#include "lib/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvo {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  int idle = 0;
  bool stopping = false;
};

namespace {

void work(std::shared_ptr<WorkerPool::State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    while (state->jobs.empty() && !state->stopping) {
      ++state->idle;
      state->ready.wait(lock);
      --state->idle;
    }
    if (state->jobs.empty()) return;  // stopping
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();  // jobs catch their own failures; see the dispatcher
    lock.lock();
  }
}

}  // namespace

WorkerPool::WorkerPool() : state_(std::make_shared<State>()) {}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->ready.notify_all();
}

void WorkerPool::submit(std::function<void()> job) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Each idle thread takes at most one queued job; start a thread for whatever is left over.
    spawn = static_cast<int>(state_->jobs.size()) > state_->idle;
    if (!spawn) state_->ready.notify_one();
  }
  if (spawn) std::thread(work, state_).detach();
}

}  // namespace morvo
