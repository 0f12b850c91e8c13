#include "tag_reader.h"

#include <CoreVideo/CVPixelBuffer.h>
#include <sim/iosurface.h>

#include "frame_tag_kernel.h"

namespace qrb::frame_tag {
namespace {

std::string Describe(NS::Error* error, const char* otherwise) {
  const char* text = error && error->localizedDescription() ? error->localizedDescription()->utf8String() : nullptr;
  return text && *text ? text : otherwise;
}

template <class T>
void Release(T*& object) {
  if (object) object->release();
  object = nullptr;
}

}  // namespace

bool TagFits(size_t width, size_t height, uint32_t x, uint32_t y) {
  return width >= x && width - x >= kTagPixels && y < height;
}

std::string TagToken(const uint32_t words[4]) {
  return std::to_string(uint64_t(words[1]) << 32 | words[0]);
}

TagReader::TagReader()
    : queue_(dispatch_queue_create(
          QRB_VENDOR_PREFIX ".frame-tags",
          dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_CONCURRENT, QOS_CLASS_USER_INTERACTIVE, 0))) {}

TagReader::~TagReader() {
  MTL::ComputePipelineState* pipeline = pipeline_.load();
  Release(pipeline);
  Release(command_queue_);
  Release(device_);
  dispatch_release(queue_);
}

bool TagReader::TryAcceptRead() {
  if (in_flight_.fetch_add(1, std::memory_order_acq_rel) >= kMaxReadsInFlight) {
    in_flight_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  return true;
}

void TagReader::FinishRead() { in_flight_.fetch_sub(1, std::memory_order_acq_rel); }

void TagReader::Close() {
  closed_.store(true, std::memory_order_release);
  std::unique_lock lock(queued_mutex_);
  queued_done_.wait(lock, [this] { return queued_ == 0; });
}

IOSurfaceRef TagReader::RetainReadableSurface(const void* pointer, uint32_t x, uint32_t y) const {
  // The pointer is the host's: it is used only when it names a live surface.
  IOSurfaceRef surface = closed() ? nullptr : qrb_iosurface_retain_if_live(pointer);
  if (surface && IOSurfaceGetPixelFormat(surface) == kCVPixelFormatType_32BGRA &&
      TagFits(IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface), x, y))
    return surface;
  if (surface) CFRelease(surface);
  return nullptr;
}

TagReader::QueuedWork::QueuedWork(TagReader& reader) : reader_(reader) {
  std::lock_guard lock(reader_.queued_mutex_);
  ++reader_.queued_;
}

TagReader::QueuedWork::~QueuedWork() {
  std::lock_guard lock(reader_.queued_mutex_);
  if (--reader_.queued_ == 0) reader_.queued_done_.notify_all();
}

// Device, queue and pipeline; a failed set-up is tried again by the next read.
bool TagReader::EnsureSetUp(std::string* message) {
  if (pipeline_.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(mutex_);
  if (pipeline_.load(std::memory_order_acquire)) return true;
  if (!device_) device_ = MTL::CreateSystemDefaultDevice();
  if (!device_) {
    *message = "GPU для проверки кадра недоступен.";
    return false;
  }
  if (!command_queue_) command_queue_ = device_->newCommandQueue();
  EnsureFrameTagKernelRegistered();
  NS::Error* error = nullptr;
  MTL::Library* library = device_->newLibrary(NS::String::string(kFrameTagSource, NS::UTF8StringEncoding), nullptr, &error);
  if (!library) {
    *message = Describe(error, "Не создана проверка GPU-метаданных.");
    return false;
  }
  MTL::Function* function = library->newFunction(NS::String::string("frame_tag", NS::UTF8StringEncoding));
  error = nullptr;
  MTL::ComputePipelineState* pipeline = function ? device_->newComputePipelineState(function, &error) : nullptr;
  Release(function);
  library->release();
  if (!pipeline) {
    *message = Describe(error, "Не подготовлена проверка GPU-метаданных.");
    return false;
  }
  pipeline_.store(pipeline, std::memory_order_release);
  return true;
}

TagReadResult TagReader::Read(IOSurfaceRef surface, uint32_t x, uint32_t y) {
  TagReadResult result;
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  if (closed()) {
    result.message = "Чтение метаданных кадра завершено.";
  } else if (EnsureSetUp(&result.message)) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(
        MTL::PixelFormatBGRA8Unorm, IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface), false);
    descriptor->setUsage(MTL::TextureUsageShaderRead);
    descriptor->setStorageMode(MTL::StorageModeShared);
    MTL::Texture* texture = device_->newTexture(descriptor, surface, 0);
    MTL::Buffer* words = texture ? device_->newBuffer(sizeof result.words, MTL::ResourceStorageModeShared) : nullptr;
    if (!texture) {
      result.message = "Не удалось открыть GPU-кадр для проверки поколения.";
    } else if (!words) {
      result.message = "Не удалось выделить метаданные GPU-кадра.";
    } else {
      Dispatch(texture, words, x, y, &result);
    }
    Release(words);
    Release(texture);
  }
  pool->release();
  return result;
}

void TagReader::Dispatch(MTL::Texture* texture, MTL::Buffer* words, uint32_t x, uint32_t y, TagReadResult* result) {
  MTL::CommandBuffer* commands = command_queue_->commandBuffer();
  MTL::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
  if (!encoder) {
    result->message = "GPU не принял проверку поколения кадра.";
    return;
  }
  const uint32_t position[2] = {x, y};
  encoder->setComputePipelineState(pipeline_.load(std::memory_order_acquire));
  encoder->setTexture(texture, 0);
  encoder->setBuffer(words, 0, 0);
  encoder->setBytes(position, sizeof position, 1);
  encoder->dispatchThreads(MTL::Size(1, 1, 1), MTL::Size(1, 1, 1));
  encoder->endEncoding();
  commands->commit();
  commands->waitUntilCompleted();
  if (commands->status() != MTL::CommandBufferStatusCompleted) {
    result->message = Describe(commands->error(), "GPU не подтвердил поколение кадра.");
    return;
  }
  std::memcpy(result->words, words->contents(), sizeof result->words);
  if ((result->words[0] ^ result->words[2]) != 0xFFFFFFFFu || (result->words[1] ^ result->words[3]) != 0xFFFFFFFFu) {
    result->code = "GPU_FRAME_TAG_INVALID";
    result->message = "Служебная метка поколения кадра не подтверждена.";
  }
}

}  // namespace qrb::frame_tag
