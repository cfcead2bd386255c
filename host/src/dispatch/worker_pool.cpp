#include "dispatch/worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace morvo {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<std::function<void()>>> jobs;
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
    (*job)();  // jobs catch their own failures; see the dispatcher
    job.reset();
    lock.lock();
  }
}

}  // namespace

WorkerPool::WorkerPool()
    : WorkerPool([](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {}

WorkerPool::WorkerPool(ThreadStarter start_thread)
    : state_(std::make_shared<State>()), start_thread_(std::move(start_thread)) {}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->ready.notify_all();
}

std::expected<void, std::string> WorkerPool::submit(std::function<void()> job) {
  auto queued = std::make_shared<std::function<void()>>(std::move(job));
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(queued);
    // Each idle thread takes at most one queued job; start a thread for whatever is left over.
    spawn = static_cast<int>(state_->jobs.size()) > state_->idle;
    if (!spawn) state_->ready.notify_one();
  }
  if (!spawn) return {};
  std::string failure;
  try {
    start_thread_([state = state_] { work(state); });
    return {};
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "a worker thread could not be started";
  }
  std::lock_guard lock(state_->mutex);
  auto at = std::find(state_->jobs.begin(), state_->jobs.end(), queued);
  // A thread that was already there took it after all: it runs and answers for itself.
  if (at == state_->jobs.end()) return {};
  state_->jobs.erase(at);
  return std::unexpected(failure);
}

}  // namespace morvo
