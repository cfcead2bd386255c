#pragma once
// One thread that runs the jobs posted to it one after another, in the order they were posted. A job that
// throws does not stop the jobs after it. The worker may be destroyed by one of its own jobs (a job that
// lets go of the last reference to the worker's owner): the thread then finishes on its own.
#include <functional>
#include <memory>
#include <thread>

namespace morvo {

class SerialWorker {
 public:
  SerialWorker();
  // Lets the jobs still queued run, then joins the thread (or, on the thread itself, lets it end alone).
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace morvo
