// CFArray and CFMutableArray.
#include <cstdio>

#include "cf_types.h"

namespace qrb::cf {
namespace {

CFIndex Count(const Array* a) { return static_cast<CFIndex>(a->values().size()); }

}  // namespace

Array::Array(const CFArrayCallBacks* callbacks, bool is_mutable) : Object(kTypeIDArray), mutable_(is_mutable) {
  if (callbacks) callbacks_ = *callbacks;
}

Array::~Array() { Clear(); }

const void* Array::RetainValue(const void* value) const {
  return callbacks_.retain ? callbacks_.retain(nullptr, value) : value;
}

void Array::ReleaseValue(const void* value) const {
  if (callbacks_.release) callbacks_.release(nullptr, value);
}

bool Array::ValuesEqual(const void* a, const void* b) const {
  return a == b || (callbacks_.equal && callbacks_.equal(a, b));
}

void Array::Insert(CFIndex index, const void* value) { values_.insert(values_.begin() + index, RetainValue(value)); }

void Array::Replace(CFIndex index, const void* value) {
  const void* retained = RetainValue(value);
  ReleaseValue(values_[static_cast<size_t>(index)]);
  values_[static_cast<size_t>(index)] = retained;
}

void Array::Remove(CFIndex index) {
  const void* old = values_[static_cast<size_t>(index)];
  values_.erase(values_.begin() + index);
  ReleaseValue(old);
}

void Array::Clear() {
  auto old = std::move(values_);
  values_.clear();
  for (const void* v : old) ReleaseValue(v);
}

bool Array::Equal(const Object& other) const {
  const auto& o = static_cast<const Array&>(other);
  if (values_.size() != o.values_.size()) return false;
  for (size_t i = 0; i < values_.size(); ++i)
    if (!ValuesEqual(values_[i], o.values_[i])) return false;
  return true;
}

std::string Array::Describe() const {
  std::string text = "(\n";
  for (size_t i = 0; i < values_.size(); ++i) {
    std::string item;
    if (callbacks_.copyDescription) {
      Ref<CFStringRef> d(callbacks_.copyDescription(values_[i]));
      if (auto* s = Cast<String>(d.get())) item = std::string(s->utf8());
    } else {
      char ptr[32];
      std::snprintf(ptr, sizeof ptr, "%p", values_[i]);
      item = ptr;
    }
    text += "    " + item + (i + 1 < values_.size() ? ",\n" : "\n");
  }
  return text + ")";
}

}  // namespace qrb::cf

using namespace qrb::cf;

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainCallBack, ReleaseCallBack, CFCopyDescription, CFEqual};

CFTypeID CFArrayGetTypeID(void) { return kTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex num_values, const CFArrayCallBacks* call_backs) {
  if (num_values < 0 || (!values && num_values > 0)) return nullptr;
  auto* a = new Array(call_backs, false);
  for (CFIndex i = 0; i < num_values; ++i) a->Insert(i, values[i]);
  return AsRef<CFArrayRef>(a);
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef the_array) {
  auto* src = Cast<Array>(the_array);
  if (!src) return nullptr;
  auto* a = new Array(&src->callbacks(), false);
  for (const void* v : src->values()) a->Insert(static_cast<CFIndex>(a->values().size()), v);
  return AsRef<CFArrayRef>(a);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* call_backs) {
  return AsMutableRef<CFMutableArrayRef>(new Array(call_backs, true));
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef the_array) {
  auto* src = Cast<Array>(the_array);
  if (!src) return nullptr;
  auto* a = new Array(&src->callbacks(), true);
  for (const void* v : src->values()) a->Insert(static_cast<CFIndex>(a->values().size()), v);
  return AsMutableRef<CFMutableArrayRef>(a);
}

CFIndex CFArrayGetCount(CFArrayRef the_array) {
  auto* a = Cast<Array>(the_array);
  return a ? static_cast<CFIndex>(a->values().size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef the_array, CFIndex idx) {
  auto* a = Cast<Array>(the_array);
  if (!a || idx < 0 || idx >= static_cast<CFIndex>(a->values().size())) return nullptr;
  return a->values()[static_cast<size_t>(idx)];
}

void CFArrayGetValues(CFArrayRef the_array, CFRange range, const void** values) {
  auto* a = Cast<Array>(the_array);
  if (!a || !values || !RangeInside(range, Count(a))) return;
  for (CFIndex i = 0; i < range.length; ++i) values[i] = a->values()[static_cast<size_t>(range.location + i)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef the_array, CFRange range, const void* value) {
  auto* a = Cast<Array>(the_array);
  if (!a || !RangeInside(range, Count(a))) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->ValuesEqual(a->values()[static_cast<size_t>(i)], value)) return i;
  return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef the_array, CFRange range, const void* value) {
  return CFArrayGetFirstIndexOfValue(the_array, range, value) != kCFNotFound;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef the_array, CFRange range, const void* value) {
  auto* a = Cast<Array>(the_array);
  if (!a || !RangeInside(range, Count(a))) return 0;
  CFIndex n = 0;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    n += a->ValuesEqual(a->values()[static_cast<size_t>(i)], value);
  return n;
}

void CFArrayApplyFunction(CFArrayRef the_array, CFRange range, CFArrayApplierFunction applier, void* context) {
  auto* a = Cast<Array>(the_array);
  if (!a || !applier || !RangeInside(range, Count(a))) return;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    applier(a->values()[static_cast<size_t>(i)], context);
}

void CFArrayAppendValue(CFMutableArrayRef the_array, const void* value) {
  if (auto* a = Mutable<Array>(the_array, __func__)) a->Insert(static_cast<CFIndex>(a->values().size()), value);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value) {
  auto* a = Mutable<Array>(the_array, __func__);
  if (a && idx >= 0 && idx <= static_cast<CFIndex>(a->values().size())) a->Insert(idx, value);
}

void CFArraySetValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value) {
  auto* a = Mutable<Array>(the_array, __func__);
  if (!a || idx < 0 || idx > static_cast<CFIndex>(a->values().size())) return;
  if (idx == static_cast<CFIndex>(a->values().size())) a->Insert(idx, value);
  else a->Replace(idx, value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef the_array, CFIndex idx) {
  auto* a = Mutable<Array>(the_array, __func__);
  if (a && idx >= 0 && idx < static_cast<CFIndex>(a->values().size())) a->Remove(idx);
}

void CFArrayRemoveAllValues(CFMutableArrayRef the_array) {
  if (auto* a = Mutable<Array>(the_array, __func__)) a->Clear();
}

void CFArrayAppendArray(CFMutableArrayRef the_array, CFArrayRef other_array, CFRange other_range) {
  auto* a = Mutable<Array>(the_array, __func__);
  auto* other = Cast<Array>(other_array);
  if (!a || !other || !RangeInside(other_range, Count(other))) return;
  std::vector<const void*> items(other->values().begin() + other_range.location,
                                 other->values().begin() + other_range.location + other_range.length);
  for (const void* v : items) a->Insert(static_cast<CFIndex>(a->values().size()), v);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef the_array, CFIndex idx1, CFIndex idx2) {
  auto* a = Mutable<Array>(the_array, __func__);
  auto n = a ? static_cast<CFIndex>(a->values().size()) : 0;
  if (a && idx1 >= 0 && idx2 >= 0 && idx1 < n && idx2 < n) a->Swap(idx1, idx2);
}

}  // extern "C"
