// Reference counting, strings, errors and autorelease pools.
#include <objc/runtime.h>
#include <Foundation/Foundation.hpp>

#include <vector>

namespace NS {
namespace {

struct PoolFrame {
  AutoreleasePool* pool;
  std::vector<Object*> objects;
};

// Pools of one thread, innermost last. Frame 0 stands in for a thread with no
// pool of its own: what lands there is released when the thread ends.
struct ThreadPools {
  std::vector<PoolFrame> frames{PoolFrame{nullptr, {}}};
  ~ThreadPools() {
    while (!frames.empty()) {
      auto objects = std::move(frames.back().objects);
      frames.pop_back();
      for (Object* o : objects) o->release();
    }
  }
};

ThreadPools& Pools() {
  thread_local ThreadPools pools;
  return pools;
}

}  // namespace

void Object::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  objc_removeAssociatedObjects(this);
  delete this;
}

void Object::autoreleaseObject() { Pools().frames.back().objects.push_back(this); }

String* String::alloc() { return new String(); }
String* String::init() { return this; }
String* String::init(const char* cString, StringEncoding) {
  text_ = cString ? cString : "";
  return this;
}
String* String::string(const char* cString, StringEncoding encoding) {
  return alloc()->init(cString, encoding)->autorelease();
}

Error* Error::alloc() { return new Error(); }
Error* Error::init(String* domain, Integer code, String* description) {
  domain_ = domain ? domain->retain() : nullptr;
  code_ = code;
  description_ = description ? description->retain() : nullptr;
  return this;
}
Error* Error::error(String* domain, Integer code, String* description) {
  return alloc()->init(domain, code, description)->autorelease();
}
Error::~Error() {
  if (domain_) domain_->release();
  if (description_) description_->release();
}

AutoreleasePool* AutoreleasePool::alloc() { return new AutoreleasePool(); }
AutoreleasePool* AutoreleasePool::init() {
  Pools().frames.push_back(PoolFrame{this, {}});
  return this;
}

// Draining (or releasing) a pool releases what it holds, and what any pool
// opened inside it and not yet closed holds. Objects released here may autorelease more; they land in the pool
// that is then innermost.
void AutoreleasePool::drain() { release(); }

AutoreleasePool::~AutoreleasePool() {
  auto& frames = Pools().frames;
  for (size_t i = frames.size(); i-- > 1;) {
    if (frames[i].pool != this) continue;
    while (frames.size() > i) {
      auto objects = std::move(frames.back().objects);
      frames.pop_back();
      for (Object* o : objects) o->release();
    }
    return;
  }
}


}  // namespace NS
