// Command queues, command buffers, the GPU timeline and the handler lanes.
#include <pthread.h>

#include <cstdio>
#include <iterator>
#include <thread>

#include "faults.h"
#include "internal.h"
#include "shader_workers.h"

namespace MTL {
namespace detail {
namespace {

// The device's GPU timeline: one thread running committed buffers in order.
class Timeline {
 public:
  static Timeline& Shared() {
    static Timeline* timeline = new Timeline();  // never destroyed, like the device
    return *timeline;
  }
  void submit(CommandBuffer* buffer) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      std::thread([this] {
        pthread_setname_np(pthread_self(), "qrb-mtl-gpu");
        loop();
      }).detach();
    }
    pending_.push(buffer);
    ready_.notify_one();
  }
  // While held, committed buffers wait; they then run in commit order.
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      CommandBuffer* next;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !held_ && !pending_.empty(); });
        next = pending_.pop();
      }
      ExecuteCommandBuffer(next);
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  ReusedQueue<CommandBuffer*> pending_;
  bool started_ = false;
  bool held_ = false;
};

}  // namespace

// One queue's handler thread: it calls scheduled and completed handlers of
// the queue's buffers in the order the timeline reported them.
class HandlerLane : public std::enable_shared_from_this<HandlerLane> {
 public:
  enum class Event { Scheduled, Completed };
  // Called only from the timeline thread, so nothing is posted while it runs
  // an event itself.
  void post(CommandBuffer* buffer, Event event) {
    std::unique_lock lock(mutex_);
    // With nothing before it on the lane and no handler to call, the event
    // is run here: the same steps in the same order, without a wake-up of
    // the lane's thread (the wake of an idle CPU can take longer than the
    // event does), and its waiters are woken sooner.
    if (events_.empty() && !running_ && !buffer->hasHandlers(event == Event::Completed)) {
      lock.unlock();
      // The buffer's last release can end its queue and with it this lane.
      const std::shared_ptr<HandlerLane> self = shared_from_this();
      run(buffer, event);
      return;
    }
    if (!started_) {
      started_ = true;
      std::thread([self = shared_from_this()] {
        pthread_setname_np(pthread_self(), "qrb-mtl-handler");
        self->loop();
      }).detach();
    }
    events_.push({buffer, event});
    ready_.notify_one();
  }
  // The queue is gone: the thread ends once its last event has run.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::pair<CommandBuffer*, Event> e;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !events_.empty(); });
        if (events_.empty()) return;
        e = events_.pop();
        running_ = true;
      }
      run(e.first, e.second);
      std::lock_guard lock(mutex_);
      running_ = false;
    }
  }
  static void run(CommandBuffer* buffer, Event event) {
    if (event == Event::Scheduled) {
      buffer->runScheduledHandlers();
    } else {
      buffer->runCompletedHandlers();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  ReusedQueue<std::pair<CommandBuffer*, Event>> events_;
  bool started_ = false, closed_ = false;
  bool running_ = false;  // the lane's thread is running an event
};

void SubmitToTimeline(CommandBuffer* buffer) { Timeline::Shared().submit(buffer); }
void HoldTimeline(bool held) { Timeline::Shared().hold(held); }

void PassContext::runRows(std::uint32_t rows, void (*fn)(const void*, std::uint32_t, std::uint32_t),
                          const void* context, unsigned threads) {
  ShaderWorkers::Shared().run(rows, ShaderWorkers::RowTask{fn, context}, threads);
}

void PassContext::fail(NS::Integer code, const std::string& description) {
  std::lock_guard lock(mutex_);
  if (failed_.load(std::memory_order_relaxed)) return;
  code_ = code;
  description_ = description;
  failed_.store(true, std::memory_order_release);
}

void PassContext::watch(metal::arguments& args, const std::string* functionName) {
  Watch* watch;
  if (watchCount_ < std::size(watches_)) {
    watch = &watches_[watchCount_++];
  } else {
    moreWatches_.push_back(std::make_unique<Watch>());
    watch = moreWatches_.back().get();
  }
  *watch = Watch{this, functionName};
  args.on_fault = &PassContext::OnFault;
  args.fault_context = watch;
}

void PassContext::OnFault(void* w, const char* kind, int index) {
  auto* watch = static_cast<Watch*>(w);
  if (watch->context->failed()) return;
  watch->context->fail(CommandBufferErrorInvalidResource, "Function '" + *watch->function + "' used " + kind + " " +
                                                              std::to_string(index) + ", which is not bound");
}

}  // namespace detail

// Runs on the timeline thread.
void ExecuteCommandBuffer(CommandBuffer* b) { b->execute(); }

CommandQueue::CommandQueue(Device* device) : device_(device), lane_(std::make_shared<detail::HandlerLane>()) {}

CommandQueue::~CommandQueue() {
  lane_->close();
  if (label_) label_->release();
}

void CommandQueue::setLabel(NS::String* label) {
  detail::Assign(label_, label);
}

CommandBuffer* CommandQueue::commandBuffer() { return (new CommandBuffer(this))->autorelease(); }

CommandBuffer::CommandBuffer(CommandQueue* queue) : queue_(queue->retain()) {}

CommandBuffer::~CommandBuffer() {
  if (error_) error_->release();
  if (label_) label_->release();
  commands_.clear();
  queue_->release();
}

Device* CommandBuffer::device() const { return queue_->device(); }

void CommandBuffer::setLabel(NS::String* label) {
  detail::Assign(label_, label);
}

void CommandBuffer::append(detail::Command command) {
  std::lock_guard lock(mutex_);
  if (status_ != CommandBufferStatusNotEnqueued) {
    std::fprintf(stderr, "Metal: work encoded into a committed command buffer is ignored\n");
    return;
  }
  commands_.push_back(std::move(command));
}

void CommandBuffer::addScheduledHandler(const CommandBufferHandler& handler) {
  std::lock_guard lock(mutex_);
  if (status_ != CommandBufferStatusNotEnqueued) {
    std::fprintf(stderr, "Metal: addScheduledHandler after commit is ignored\n");
    return;
  }
  scheduledHandlers_.push_back(handler);
}

void CommandBuffer::addCompletedHandler(const CommandBufferHandler& handler) {
  std::lock_guard lock(mutex_);
  if (status_ != CommandBufferStatusNotEnqueued) {
    std::fprintf(stderr, "Metal: addCompletedHandler after commit is ignored\n");
    return;
  }
  completedHandlers_.push_back(handler);
}

// A drawable is presented once its buffer is scheduled, as Metal does.
void CommandBuffer::presentDrawable(Drawable* drawable) {
  if (!drawable) return;
  detail::Retained<Drawable> held(drawable);
  addScheduledHandler([held](CommandBuffer*) { held->present(); });
}

void CommandBuffer::presentDrawable(Drawable* drawable, double presentationTime) {
  if (!drawable) return;
  detail::Retained<Drawable> held(drawable);
  addScheduledHandler([held, presentationTime](CommandBuffer*) { held->presentAtTime(presentationTime); });
}

void CommandBuffer::commit() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatusNotEnqueued) return;
    status_ = CommandBufferStatusCommitted;
  }
  detail::CountCommit();
  retain();  // the GPU's reference, dropped after the completed handlers
  detail::SubmitToTimeline(this);
}

void CommandBuffer::fail(NS::Integer code, const std::string& description) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::Error* e = detail::MakeError("MTLCommandBufferErrorDomain", code, description)->retain();
  pool->release();
  std::lock_guard lock(mutex_);
  if (error_) error_->release();
  error_ = e;
}

void CommandBuffer::execute() {
  {
    std::lock_guard lock(mutex_);
    status_ = CommandBufferStatusScheduled;
  }
  queue_->lane_->post(this, detail::HandlerLane::Event::Scheduled);
  double start = detail::HostSeconds();
  std::int64_t injected = 0;
  if (detail::TakeCommandBufferFailure(&injected)) {
    fail(injected, "Command buffer execution failed (simulated GPU fault)");
  } else {
    detail::PassContext context;
    for (auto& command : commands_) {
      command(context);
      if (context.failed()) break;
    }
    if (context.failed()) fail(context.code(), context.description());
  }
  double end = detail::HostSeconds();
  {
    std::lock_guard lock(mutex_);
    gpuStart_ = start;
    gpuEnd_ = end;
  }
  queue_->lane_->post(this, detail::HandlerLane::Event::Completed);
}

bool CommandBuffer::hasHandlers(bool completed) const {
  std::lock_guard lock(mutex_);
  return !(completed ? completedHandlers_ : scheduledHandlers_).empty();
}

void CommandBuffer::runScheduledHandlers() {
  PooledVector<CommandBufferHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers.swap(scheduledHandlers_);
  }
  for (auto& h : handlers) h(this);
  handlers.clear();
  std::lock_guard lock(mutex_);
  scheduledDone_ = true;
  changed_.notify_all();
}

void CommandBuffer::runCompletedHandlers() {
  PooledVector<CommandBufferHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    status_ = error_ ? CommandBufferStatusError : CommandBufferStatusCompleted;
    handlers.swap(completedHandlers_);
  }
  for (auto& h : handlers) h(this);
  // Drop the handlers (and what they captured) and the retained resources
  // before waiters return.
  handlers.clear();
  PooledVector<detail::Command> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(commands_);
  }
  done.clear();
  {
    std::lock_guard lock(mutex_);
    completedDone_ = true;
    changed_.notify_all();
  }
  release();
}

void CommandBuffer::waitUntilScheduled() {
  std::unique_lock lock(mutex_);
  if (status_ == CommandBufferStatusNotEnqueued) return;
  changed_.wait(lock, [&] { return scheduledDone_; });
}

void CommandBuffer::waitUntilCompleted() {
  std::unique_lock lock(mutex_);
  if (status_ == CommandBufferStatusNotEnqueued) return;
  changed_.wait(lock, [&] { return completedDone_; });
}

CommandBufferStatus CommandBuffer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

NS::Error* CommandBuffer::error() const {
  std::lock_guard lock(mutex_);
  return status_ == CommandBufferStatusError ? error_ : nullptr;
}

double CommandBuffer::GPUStartTime() const {
  std::lock_guard lock(mutex_);
  return gpuStart_;
}

double CommandBuffer::GPUEndTime() const {
  std::lock_guard lock(mutex_);
  return gpuEnd_;
}

}  // namespace MTL
