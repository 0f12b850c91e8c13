// Command queues and command buffers. A committed buffer runs asynchronously
// on its device's GPU timeline (one executor thread per device), buffers in
// the order they were committed. Each queue calls its buffers' handlers on a
// thread of its own, never the committing thread: for each buffer first the
// scheduled handlers, then, after the work has finished, the completed
// handlers; buffer by buffer in commit order. waitUntilCompleted returns once
// the buffer's completed handlers have run, so after it returns every buffer
// committed earlier to the same queue has finished and had its handlers run.
#pragma once
#include <Metal/MTLCommand.hpp>
#include <Metal/MTLObjectPool.hpp>
#include <Metal/MTLTypes.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace MTL {

class Device;
class Event;
class CommandBuffer;
class CommandQueue;
class RenderCommandEncoder;
class BlitCommandEncoder;
class ComputeCommandEncoder;
class RenderPassDescriptor;

namespace detail {
class PassContext;
class HandlerLane;
}  // namespace detail

using CommandBufferHandler = std::function<void(CommandBuffer*)>;

// Something a command buffer can present once it is scheduled (a drawable).
class Drawable : public NS::Referencing<Drawable> {
 public:
  virtual void present() = 0;
  virtual void presentAtTime(double presentationTime) = 0;

 protected:
  Drawable() = default;
};

class CommandQueue : public NS::Referencing<CommandQueue> {
 public:
  Device* device() const { return device_; }
  // An autoreleased new command buffer.
  CommandBuffer* commandBuffer();
  NS::String* label() const { return label_; }
  void setLabel(NS::String* label);

 private:
  friend class Device;
  friend class CommandBuffer;
  explicit CommandQueue(Device* device);
  ~CommandQueue() override;
  Device* device_;
  NS::String* label_ = nullptr;
  std::shared_ptr<detail::HandlerLane> lane_;
};

class CommandBuffer : public NS::Referencing<CommandBuffer> {
 public:
  QRB_MTL_POOLED_ALLOCATION
  Device* device() const;
  CommandQueue* commandQueue() const { return queue_; }
  NS::String* label() const { return label_; }
  void setLabel(NS::String* label);

  // Encoders (autoreleased). One encoder is open at a time; commit after
  // endEncoding.
  RenderCommandEncoder* renderCommandEncoder(const RenderPassDescriptor* pass);
  BlitCommandEncoder* blitCommandEncoder();
  ComputeCommandEncoder* computeCommandEncoder();

  void addScheduledHandler(const CommandBufferHandler& handler);
  void addCompletedHandler(const CommandBufferHandler& handler);
  void presentDrawable(Drawable* drawable);
  void presentDrawable(Drawable* drawable, double presentationTime);
  // Sets the event's value once the GPU has done the work encoded before.
  void encodeSignalEvent(Event* event, uint64_t value);

  void commit();
  void waitUntilScheduled();
  void waitUntilCompleted();

  CommandBufferStatus status() const;
  // The failure of a buffer whose status is CommandBufferStatusError.
  NS::Error* error() const;
  // Seconds on the host clock (mach absolute time) when the GPU started and
  // finished the buffer; 0 until then.
  double GPUStartTime() const;
  double GPUEndTime() const;

 private:
  friend class CommandQueue;
  friend class CommandEncoder;
  friend class RenderCommandEncoder;
  friend class BlitCommandEncoder;
  friend class ComputeCommandEncoder;
  friend class detail::HandlerLane;
  friend void ExecuteCommandBuffer(CommandBuffer* buffer);
  explicit CommandBuffer(CommandQueue* queue);
  ~CommandBuffer() override;

  void append(detail::Command command);
  // Timeline side: run the work, then hand the buffer to its queue's lane.
  void execute();
  // Whether completed (or scheduled) handlers wait to be called.
  bool hasHandlers(bool completed) const;
  void runScheduledHandlers();
  void runCompletedHandlers();
  void fail(NS::Integer code, const std::string& description);

  CommandQueue* queue_;
  NS::String* label_ = nullptr;
  template <typename T>
  using PooledVector = std::vector<T, detail::PoolAllocator<T>>;
  PooledVector<detail::Command> commands_;
  PooledVector<CommandBufferHandler> scheduledHandlers_, completedHandlers_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  CommandBufferStatus status_ = CommandBufferStatusNotEnqueued;
  bool scheduledDone_ = false, completedDone_ = false;
  NS::Error* error_ = nullptr;
  double gpuStart_ = 0, gpuEnd_ = 0;
};

}  // namespace MTL
