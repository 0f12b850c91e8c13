// Dispatch objects and blocks. This Grand Central Dispatch is C++: a block is
// any C++ callable (a lambda, a std::function), held by value as a
// dispatch_block_t, and the _f forms take a context pointer and a function.
#pragma once
#ifndef __cplusplus
#error "<dispatch/dispatch.h> needs C++: blocks are C++ callables here"
#endif

#include <atomic>
#include <cstdint>
#include <functional>

using dispatch_function_t = void (*)(void* context);
using dispatch_block_t = std::function<void()>;

// The reference-counted base of queues, semaphores and groups. Objects start
// with one reference, owned by whoever created them.
struct dispatch_object_s {
  dispatch_object_s(const dispatch_object_s&) = delete;
  dispatch_object_s& operator=(const dispatch_object_s&) = delete;

 protected:
  dispatch_object_s() = default;
  virtual ~dispatch_object_s() = default;
  // The main and global queues live for the whole process.
  virtual bool qrb_is_immortal() const { return false; }

 private:
  friend void dispatch_retain(dispatch_object_s* object);
  friend void dispatch_release(dispatch_object_s* object);
  std::atomic<intptr_t> qrb_references_{1};
};
using dispatch_object_t = dispatch_object_s*;

struct dispatch_queue_s : dispatch_object_s {
 protected:
  dispatch_queue_s() = default;
};
struct dispatch_semaphore_s : dispatch_object_s {
 protected:
  dispatch_semaphore_s() = default;
};
struct dispatch_group_s : dispatch_object_s {
 protected:
  dispatch_group_s() = default;
};
using dispatch_queue_t = dispatch_queue_s*;
using dispatch_semaphore_t = dispatch_semaphore_s*;
using dispatch_group_t = dispatch_group_s*;

void dispatch_retain(dispatch_object_t object);
// Drops a reference; the last one frees the object. A queue stays alive while
// it has blocks to run, a group while it has entered work.
void dispatch_release(dispatch_object_t object);
