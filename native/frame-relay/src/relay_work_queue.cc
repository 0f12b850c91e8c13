#include "relay_work_queue.h"

#include <pthread/qos.h>

#include <thread>

namespace FrameRelay {

std::shared_ptr<RelayWorkQueue> RelayWorkQueue::Create() {
  auto queue = std::make_shared<RelayWorkQueue>();
  queue->workers = 2;
  for (int i = 0; i < 2; ++i) std::thread(Serve, queue).detach();
  return queue;
}

void RelayWorkQueue::Push(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
  }
  wake.notify_one();
}

void RelayWorkQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_all();
}

void RelayWorkQueue::StopAndWait() {
  Stop();
  std::unique_lock<std::mutex> lock(mutex);
  exited.wait(lock, [this] { return workers == 0; });
}

void RelayWorkQueue::Serve(std::shared_ptr<RelayWorkQueue> queue) {
  pthread_set_qos_class_self_np(QOS_CLASS_DEFAULT, 0);
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    queue->wake.wait(lock, [&] { return queue->stop || !queue->jobs.empty(); });
    if (queue->jobs.empty()) break;
    Job job = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // its references go before the next wait
    lock.lock();
  }
  --queue->workers;
  queue->exited.notify_all();
}

}  // namespace FrameRelay
