// CFDictionary and CFMutableDictionary.
#include <cstdio>

#include "cf_types.h"

namespace qrb::cf {
namespace {

// Strings are immutable, so copying a string key is taking a reference.
const void* CopyStringKey(CFAllocatorRef, const void* key) {
  if (Cast<String>(key)) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(key));
  return CFRetain(key);
}

std::string DescribeWith(CFDictionaryCopyDescriptionCallBack describe, const void* item) {
  if (describe) {
    Ref<CFStringRef> d(describe(item));
    if (auto* s = Cast<String>(d.get())) return std::string(s->utf8());
  }
  char ptr[32];
  std::snprintf(ptr, sizeof ptr, "%p", item);
  return ptr;
}

}  // namespace

size_t Dictionary::KeyHash::operator()(const void* key) const {
  return callbacks->hash ? callbacks->hash(key) : std::hash<const void*>()(key);
}

bool Dictionary::KeyEqual::operator()(const void* a, const void* b) const {
  return a == b || (callbacks->equal && callbacks->equal(a, b));
}

Dictionary::Dictionary(const CFDictionaryKeyCallBacks* key_callbacks,
                       const CFDictionaryValueCallBacks* value_callbacks, bool is_mutable, size_t capacity)
    : Object(kTypeIDDictionary),
      mutable_(is_mutable),
      map_(capacity, KeyHash{&key_callbacks_}, KeyEqual{&key_callbacks_}) {
  if (key_callbacks) key_callbacks_ = *key_callbacks;
  if (value_callbacks) value_callbacks_ = *value_callbacks;
}

Dictionary::~Dictionary() { Clear(); }

bool Dictionary::ValuesEqual(const void* a, const void* b) const {
  return a == b || (value_callbacks_.equal && value_callbacks_.equal(a, b));
}

bool Dictionary::Find(const void* key, const void** value) const {
  auto it = map_.find(key);
  if (it == map_.end()) return false;
  if (value) *value = it->second;
  return true;
}

bool Dictionary::ContainsValue(const void* value) const {
  for (const auto& [k, v] : map_)
    if (ValuesEqual(v, value)) return true;
  return false;
}

void Dictionary::Store(const void* key, const void* value, bool add_new, bool replace_existing) {
  auto retain_value = [&](const void* v) { return value_callbacks_.retain ? value_callbacks_.retain(nullptr, v) : v; };
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (!add_new) return;
    const void* k = key_callbacks_.retain ? key_callbacks_.retain(nullptr, key) : key;
    map_.emplace(k, retain_value(value));
  } else if (replace_existing) {
    const void* old = it->second;
    it->second = retain_value(value);
    if (value_callbacks_.release) value_callbacks_.release(nullptr, old);
  }
}

void Dictionary::Remove(const void* key) {
  auto it = map_.find(key);
  if (it == map_.end()) return;
  auto [k, v] = *it;
  map_.erase(it);
  if (key_callbacks_.release) key_callbacks_.release(nullptr, k);
  if (value_callbacks_.release) value_callbacks_.release(nullptr, v);
}

void Dictionary::Clear() {
  auto old = std::move(map_);
  map_.clear();
  for (const auto& [k, v] : old) {
    if (key_callbacks_.release) key_callbacks_.release(nullptr, k);
    if (value_callbacks_.release) value_callbacks_.release(nullptr, v);
  }
}

bool Dictionary::Equal(const Object& other) const {
  const auto& o = static_cast<const Dictionary&>(other);
  if (map_.size() != o.map_.size()) return false;
  for (const auto& [k, v] : map_) {
    const void* ov = nullptr;
    if (!o.Find(k, &ov) || !ValuesEqual(v, ov)) return false;
  }
  return true;
}

std::string Dictionary::Describe() const {
  std::string text = "{\n";
  for (const auto& [k, v] : map_)
    text += "    " + DescribeWith(key_callbacks_.copyDescription, k) + " = " +
            DescribeWith(value_callbacks_.copyDescription, v) + ";\n";
  return text + "}";
}

}  // namespace qrb::cf

using namespace qrb::cf;

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       RetainCallBack, ReleaseCallBack, CFCopyDescription,
                                                                CFEqual, CFHash};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,       CopyStringKey, ReleaseCallBack,
                                                                      CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainCallBack, ReleaseCallBack, CFCopyDescription,
                                                                    CFEqual};

CFTypeID CFDictionaryGetTypeID(void) { return kTypeIDDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex num_values,
                                   const CFDictionaryKeyCallBacks* key_call_backs,
                                   const CFDictionaryValueCallBacks* value_call_backs) {
  if (num_values < 0 || (num_values > 0 && (!keys || !values))) return nullptr;
  auto* d = new Dictionary(key_call_backs, value_call_backs, false, static_cast<size_t>(num_values));
  for (CFIndex i = 0; i < num_values; ++i) d->Store(keys[i], values[i], true, true);
  return AsRef<CFDictionaryRef>(d);
}

static Dictionary* CopyOf(const Dictionary& src, bool is_mutable) {
  auto* d = new Dictionary(&src.key_callbacks(), &src.value_callbacks(), is_mutable, src.count());
  src.ForEach([&](const void* k, const void* v) { d->Store(k, v, true, true); });
  return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef the_dict) {
  auto* src = Cast<Dictionary>(the_dict);
  return src ? AsRef<CFDictionaryRef>(CopyOf(*src, false)) : nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* key_call_backs,
                                                 const CFDictionaryValueCallBacks* value_call_backs) {
  size_t reserve = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  return AsMutableRef<CFMutableDictionaryRef>(new Dictionary(key_call_backs, value_call_backs, true, reserve));
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef the_dict) {
  auto* src = Cast<Dictionary>(the_dict);
  return src ? AsMutableRef<CFMutableDictionaryRef>(CopyOf(*src, true)) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef the_dict) {
  auto* d = Cast<Dictionary>(the_dict);
  return d ? static_cast<CFIndex>(d->count()) : 0;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef the_dict, const void* key) {
  auto* d = Cast<Dictionary>(the_dict);
  return d && d->Find(key, nullptr);
}

Boolean CFDictionaryContainsValue(CFDictionaryRef the_dict, const void* value) {
  auto* d = Cast<Dictionary>(the_dict);
  return d && d->ContainsValue(value);
}

const void* CFDictionaryGetValue(CFDictionaryRef the_dict, const void* key) {
  const void* value = nullptr;
  auto* d = Cast<Dictionary>(the_dict);
  if (d) d->Find(key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef the_dict, const void* key, const void** value) {
  auto* d = Cast<Dictionary>(the_dict);
  return d && d->Find(key, value);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef the_dict, const void** keys, const void** values) {
  auto* d = Cast<Dictionary>(the_dict);
  if (!d) return;
  size_t i = 0;
  d->ForEach([&](const void* k, const void* v) {
    if (keys) keys[i] = k;
    if (values) values[i] = v;
    ++i;
  });
}

void CFDictionaryApplyFunction(CFDictionaryRef the_dict, CFDictionaryApplierFunction applier, void* context) {
  auto* d = Cast<Dictionary>(the_dict);
  if (d && applier) d->ForEach([&](const void* k, const void* v) { applier(k, v, context); });
}

void CFDictionaryAddValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  if (auto* d = Mutable<Dictionary>(the_dict, __func__)) d->Store(key, value, true, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  if (auto* d = Mutable<Dictionary>(the_dict, __func__)) d->Store(key, value, true, true);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  if (auto* d = Mutable<Dictionary>(the_dict, __func__)) d->Store(key, value, false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef the_dict, const void* key) {
  if (auto* d = Mutable<Dictionary>(the_dict, __func__)) d->Remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef the_dict) {
  if (auto* d = Mutable<Dictionary>(the_dict, __func__)) d->Clear();
}

}  // extern "C"
