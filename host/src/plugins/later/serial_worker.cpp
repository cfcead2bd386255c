/*
 * Runs posted jobs on one thread, first in, first out. The worker and its thread share a queue
 * whose mutex guards the jobs and the stop flag; post adds and wakes, and the destructor sets the
 * flag and wakes.
 */
#include "plugins/later/serial_worker.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace morvo {

// Shared with the thread, so it outlives a worker destroyed from inside one of its jobs.
struct SerialWorker::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Reached with no jobs only when stopping, so jobs queued before the stop still run first.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // The lock is already released here, so a job may post to its own worker without deadlock.
      try {
        job();
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "morvo: a queued job failed: %s\n", failure.what());
      } catch (...) {
        std::fprintf(stderr, "morvo: a queued job failed\n");
      }
    }
  }
};

// The thread captures the queue pointer, not this, which may be gone before run returns.
SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { queue->run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  // A thread cannot join itself, so a worker destroyed by its own job detaches.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->wake.notify_one();
}

}  // namespace morvo
