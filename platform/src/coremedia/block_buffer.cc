// CMBlockBuffer over one owned, contiguous byte vector.
#include "block_buffer.h"

#include <sim/videotoolbox.h>

#include <atomic>
#include <cstring>

namespace qrb::cm {
namespace {

std::atomic<size_t> failing_block_buffers{0};

// Takes one of the failures asked for; false when none is left.
bool TakeBlockBufferFailure() {
  size_t left = failing_block_buffers.load(std::memory_order_relaxed);
  do {
    if (!left) return false;
  } while (!failing_block_buffers.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
  return true;
}

}  // namespace

CMBlockBufferRef MakeBlockBuffer(std::vector<uint8_t> bytes) {
  return cf::AsMutableRef<CMBlockBufferRef>(new BlockBuffer(std::move(bytes)));
}

}  // namespace qrb::cm

using qrb::cm::BlockBuffer;

extern "C" {

void qrb_cm_fail_next_block_buffers(size_t count) { qrb::cm::failing_block_buffers.store(count); }

CFTypeID CMBlockBufferGetTypeID(void) { return BlockBuffer::StaticTypeID(); }

OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef, void* memory_block, size_t block_length,
                                            CFAllocatorRef block_allocator, const CMBlockBufferCustomBlockSource*,
                                            size_t offset_to_data, size_t data_length, CMBlockBufferFlags,
                                            CMBlockBufferRef* out) {
  // The bytes are copied below, so a block handed over is freed on return.
  struct HandedOver {
    void* block;
    CFAllocatorRef allocator;
    ~HandedOver() {
      if (block && allocator && allocator != kCFAllocatorNull) CFAllocatorDeallocate(allocator, block);
    }
  } handed_over{memory_block, block_allocator};
  if (!out) return kCMBlockBufferBadPointerParameterErr;
  *out = nullptr;
  if (qrb::cm::TakeBlockBufferFailure()) return kCMBlockBufferBlockAllocationFailedErr;
  if (offset_to_data > block_length) return kCMBlockBufferBadOffsetParameterErr;
  if (data_length > block_length - offset_to_data) return kCMBlockBufferBadLengthParameterErr;
  std::vector<uint8_t> bytes(data_length);
  if (memory_block && data_length)
    std::memcpy(bytes.data(), static_cast<uint8_t*>(memory_block) + offset_to_data, data_length);
  *out = qrb::cm::MakeBlockBuffer(std::move(bytes));
  return kCMBlockBufferNoErr;
}

size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer) {
  BlockBuffer* b = qrb::cf::Cast<BlockBuffer>(buffer);
  return b ? b->bytes().size() : 0;
}

Boolean CMBlockBufferIsEmpty(CMBlockBufferRef buffer) { return CMBlockBufferGetDataLength(buffer) == 0; }

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer, size_t offset, size_t length, void* destination) {
  BlockBuffer* b = qrb::cf::Cast<BlockBuffer>(buffer);
  if (!b || !destination) return kCMBlockBufferBadPointerParameterErr;
  if (offset > b->bytes().size()) return kCMBlockBufferBadOffsetParameterErr;
  if (length > b->bytes().size() - offset) return kCMBlockBufferBadLengthParameterErr;
  if (length) std::memcpy(destination, b->bytes().data() + offset, length);
  return kCMBlockBufferNoErr;
}

OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBufferRef buffer, size_t offset, size_t length) {
  BlockBuffer* b = qrb::cf::Cast<BlockBuffer>(buffer);
  if (!b || !source) return kCMBlockBufferBadPointerParameterErr;
  if (offset > b->bytes().size()) return kCMBlockBufferBadOffsetParameterErr;
  if (length > b->bytes().size() - offset) return kCMBlockBufferBadLengthParameterErr;
  if (length) std::memcpy(b->bytes().data() + offset, source, length);
  return kCMBlockBufferNoErr;
}

OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer, size_t offset, size_t* length_at_offset,
                                     size_t* total_length, char** data_pointer) {
  BlockBuffer* b = qrb::cf::Cast<BlockBuffer>(buffer);
  if (!b) return kCMBlockBufferBadPointerParameterErr;
  if (offset >= b->bytes().size() && !(offset == 0 && b->bytes().empty())) return kCMBlockBufferBadOffsetParameterErr;
  if (length_at_offset) *length_at_offset = b->bytes().size() - offset;
  if (total_length) *total_length = b->bytes().size();
  if (data_pointer) *data_pointer = reinterpret_cast<char*>(b->bytes().data() + offset);
  return kCMBlockBufferNoErr;
}

}  // extern "C"
