#include "thread_registry.h"

#include <pthread/pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qrb::threads {
namespace {

constexpr size_t kKernelNameBytes = 15;

struct ThreadRecord {
  uint64_t tid = 0;
  std::string name;  // empty until the thread names itself through us
  qos_class_t qos = QOS_CLASS_UNSPECIFIED;
  int relative_priority = 0;
  bool qos_set = false;
};

struct PthreadHash {
  size_t operator()(pthread_t t) const { return std::hash<unsigned long>()(static_cast<unsigned long>(t)); }
};

// Every known thread's record, guarded by one mutex. Never destroyed, so
// threads that outlive static destruction at exit still find it.
struct Registry {
  std::mutex mutex;
  std::unordered_map<pthread_t, ThreadRecord*, PthreadHash> threads;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::atomic<uint64_t> main_thread_tid{0};

// Before a host registers its thread, the process's initial thread is main.
bool is_main_tid(uint64_t tid) {
  uint64_t main_tid = main_thread_tid.load(std::memory_order_acquire);
  return tid == (main_tid != 0 ? main_tid : static_cast<uint64_t>(getpid()));
}

// Registers the thread on first use and unregisters it when it ends.
class ThreadEntry {
 public:
  ThreadEntry() {
    record_.tid = static_cast<uint64_t>(syscall(SYS_gettid));
    std::lock_guard lock(registry().mutex);
    registry().threads[pthread_self()] = &record_;
  }
  ~ThreadEntry() {
    std::lock_guard lock(registry().mutex);
    registry().threads.erase(pthread_self());
  }
  ThreadRecord& record() { return record_; }

 private:
  ThreadRecord record_;
};

ThreadRecord& self() {
  thread_local ThreadEntry entry;
  return entry.record();
}


// The requested class, or the main thread's starting class when none was set.
qos_class_t effective_qos(const ThreadRecord& r) {
  if (r.qos_set) return r.qos;
  return is_main_tid(r.tid) ? QOS_CLASS_USER_INTERACTIVE : QOS_CLASS_UNSPECIFIED;
}

// Cuts a name to what the kernel keeps without splitting a UTF-8 character.
std::string kernel_name(const char* name) {
  size_t n = strnlen(name, kKernelNameBytes + 1);
  if (n <= kKernelNameBytes) return std::string(name, n);
  n = kKernelNameBytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name, n);
}

int copy_name(const std::string& name, char* out, size_t size) {
  if (size == 0) return ERANGE;
  size_t n = name.size() < size ? name.size() : size - 1;
  memcpy(out, name.data(), n);
  out[n] = '\0';
  return n < name.size() ? ERANGE : 0;
}

}  // namespace

bool IsQosClass(qos_class_t qos) {
  switch (qos) {
    case QOS_CLASS_USER_INTERACTIVE:
    case QOS_CLASS_USER_INITIATED:
    case QOS_CLASS_DEFAULT:
    case QOS_CLASS_UTILITY:
    case QOS_CLASS_BACKGROUND:
    case QOS_CLASS_UNSPECIFIED:
      return true;
  }
  return false;
}

uint64_t CurrentThreadId() { return self().tid; }

void MakeCurrentThreadMain() { main_thread_tid.store(CurrentThreadId(), std::memory_order_release); }

bool IsMainThread() { return is_main_tid(CurrentThreadId()); }

}  // namespace qrb::threads

using qrb::threads::registry;
using qrb::threads::self;

extern "C" int pthread_main_np(void) { return qrb::threads::IsMainThread() ? 1 : 0; }

extern "C" int pthread_threadid_np(pthread_t thread, uint64_t* thread_id) {
  if (!thread_id) return EINVAL;
  if (thread == 0 || pthread_equal(thread, pthread_self())) {
    *thread_id = qrb::threads::CurrentThreadId();
    return 0;
  }
  std::lock_guard lock(registry().mutex);
  auto it = registry().threads.find(thread);
  if (it == registry().threads.end()) return ESRCH;
  *thread_id = it->second->tid;
  return 0;
}

extern "C" int pthread_set_qos_class_self_np(qos_class_t qos_class, int relative_priority) {
  if (!qrb::threads::IsQosClass(qos_class) || relative_priority > 0 || relative_priority < QOS_MIN_RELATIVE_PRIORITY)
    return EINVAL;
  auto& record = self();
  std::lock_guard lock(registry().mutex);
  record.qos = qos_class;
  record.relative_priority = relative_priority;
  record.qos_set = true;
  return 0;
}

extern "C" int pthread_get_qos_class_np(pthread_t thread, qos_class_t* qos_class, int* relative_priority) {
  if (pthread_equal(thread, pthread_self())) self();
  std::lock_guard lock(registry().mutex);
  auto it = registry().threads.find(thread);
  if (it == registry().threads.end()) return ESRCH;
  if (qos_class) *qos_class = qrb::threads::effective_qos(*it->second);
  if (relative_priority) *relative_priority = it->second->relative_priority;
  return 0;
}

extern "C" qos_class_t qos_class_self(void) {
  auto& record = self();
  std::lock_guard lock(registry().mutex);
  return qrb::threads::effective_qos(record);
}

extern "C" qos_class_t qos_class_main(void) { return QOS_CLASS_USER_INTERACTIVE; }

extern "C" int qrb_pthread_setname_self(const char* name) {
  if (!name) return EINVAL;
  auto& record = self();
  std::string short_name = qrb::threads::kernel_name(name);
  {
    std::lock_guard lock(registry().mutex);
    record.name = name;
  }
  // The kernel copy is for debuggers and /proc; a failure there changes nothing we keep.
  pthread_setname_np(pthread_self(), short_name.c_str());
  return 0;
}

extern "C" int qrb_pthread_getname_np(pthread_t thread, char* name, size_t size) {
  if (!name) return EINVAL;
  if (pthread_equal(thread, pthread_self())) self();
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().threads.find(thread);
    if (it != registry().threads.end() && !it->second->name.empty())
      return qrb::threads::copy_name(it->second->name, name, size);
  }
  char kernel[qrb::threads::kKernelNameBytes + 1] = {};
  if (pthread_getname_np(thread, kernel, sizeof kernel) != 0) return ESRCH;
  return qrb::threads::copy_name(kernel, name, size);
}
