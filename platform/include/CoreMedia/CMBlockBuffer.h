// CMBlockBuffer: a contiguous block of bytes (the encoded data of a sample).
#pragma once
#include <CoreMedia/CMBase.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueCMBlockBuffer* CMBlockBufferRef;
typedef uint32_t CMBlockBufferFlags;

enum {
  kCMBlockBufferNoErr = 0,
  kCMBlockBufferStructureAllocationFailedErr = -12700,
  kCMBlockBufferBlockAllocationFailedErr = -12701,
  kCMBlockBufferBadCustomBlockSourceErr = -12702,
  kCMBlockBufferBadOffsetParameterErr = -12703,
  kCMBlockBufferBadLengthParameterErr = -12704,
  kCMBlockBufferBadPointerParameterErr = -12705,
  kCMBlockBufferEmptyBBufErr = -12706,
};

typedef struct {
  uint32_t version;
  void* (*AllocateBlock)(void* refcon, size_t size_in_bytes);
  void (*FreeBlock)(void* refcon, void* block, size_t size_in_bytes);
  void* refCon;
} CMBlockBufferCustomBlockSource;

CF_EXPORT CFTypeID CMBlockBufferGetTypeID(void);
// A buffer of `data_length` bytes from `offset_to_data` in a block of
// `block_length` bytes. With `memory_block` NULL the block is allocated (and
// zeroed); otherwise the block's bytes are copied into the buffer. With the
// default block allocator (NULL) or kCFAllocatorNull the caller keeps its
// block; with any other allocator the buffer takes the block over and frees
// it through that allocator (also when the call fails).
CF_EXPORT OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef structure_allocator, void* memory_block,
                                                      size_t block_length, CFAllocatorRef block_allocator,
                                                      const CMBlockBufferCustomBlockSource* custom_block_source,
                                                      size_t offset_to_data, size_t data_length,
                                                      CMBlockBufferFlags flags, CMBlockBufferRef* block_buffer_out);
CF_EXPORT size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer);
CF_EXPORT Boolean CMBlockBufferIsEmpty(CMBlockBufferRef buffer);
CF_EXPORT OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer, size_t offset_to_data, size_t data_length,
                                              void* destination);
CF_EXPORT OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBufferRef buffer,
                                                 size_t offset_into_destination, size_t data_length);
// The bytes from `offset`: the length there, the total length and a pointer.
CF_EXPORT OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer, size_t offset, size_t* length_at_offset_out,
                                               size_t* total_length_out, char** data_pointer_out);

CF_EXTERN_C_END
