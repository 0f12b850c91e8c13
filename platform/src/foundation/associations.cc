// Associated objects, in one table keyed by owner. The owners' count is read
// without the lock on every object's last release, so freeing objects costs
// nothing while no association exists.
#include <objc/runtime.h>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Value {
  NS::Object* object;
  bool retained;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<NS::Object*, std::map<const void*, Value>> owners;
  std::atomic<size_t> count{0};
};

Table& TheTable() {
  static auto* t = new Table;
  return *t;
}

void Drop(const std::vector<Value>& values) {
  for (const Value& v : values)
    if (v.retained && v.object) v.object->release();
}

}  // namespace

void objc_setAssociatedObject(NS::Object* object, const void* key, NS::Object* value, objc_AssociationPolicy policy) {
  if (!object) return;
  const bool retained = policy != OBJC_ASSOCIATION_ASSIGN;
  if (value && retained) value->retainAny();
  std::vector<Value> old;
  {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto& keys = t.owners[object];
    auto it = keys.find(key);
    if (it != keys.end()) {
      old.push_back(it->second);
      keys.erase(it);
    }
    if (value) keys.emplace(key, Value{value, retained});
    if (keys.empty()) t.owners.erase(object);
    t.count = t.owners.size();
  }
  Drop(old);
}

NS::Object* objc_getAssociatedObject(NS::Object* object, const void* key) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto owner = t.owners.find(object);
  if (owner == t.owners.end()) return nullptr;
  auto it = owner->second.find(key);
  return it == owner->second.end() ? nullptr : it->second.object;
}

void objc_removeAssociatedObjects(NS::Object* object) {
  Table& t = TheTable();
  if (t.count.load(std::memory_order_relaxed) == 0) return;
  std::vector<Value> old;
  {
    std::lock_guard lock(t.mutex);
    auto owner = t.owners.find(object);
    if (owner == t.owners.end()) return;
    for (auto& [key, value] : owner->second) old.push_back(value);
    t.owners.erase(owner);
    t.count = t.owners.size();
  }
  Drop(old);
}
