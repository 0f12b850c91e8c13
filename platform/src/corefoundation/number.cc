// CFNumber (compared by value across integer and floating-point types) and CFBoolean.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cf_types.h"

namespace qrb::cf {
namespace {

// The integral value of a double when it has one that fits in int64_t.
bool ExactInt(double d, int64_t* out) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  auto i = static_cast<int64_t>(d);
  if (static_cast<double>(i) != d) return false;
  *out = i;
  return true;
}

// The sized type a C type is stored as.
CFNumberType StoredType(CFNumberType t) {
  switch (t) {
    case kCFNumberSInt8Type: case kCFNumberCharType: return kCFNumberSInt8Type;
    case kCFNumberSInt16Type: case kCFNumberShortType: return kCFNumberSInt16Type;
    case kCFNumberSInt32Type: case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberSInt64Type: case kCFNumberLongType: case kCFNumberLongLongType:
    case kCFNumberCFIndexType: case kCFNumberNSIntegerType: return kCFNumberSInt64Type;
    case kCFNumberFloat32Type: case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: case kCFNumberCGFloatType: return kCFNumberFloat64Type;
    default: return 0;
  }
}

template <class T>
bool StoreInt(int64_t v, void* out) {
  T t = static_cast<T>(v);
  std::memcpy(out, &t, sizeof t);
  return v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
         v <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

}  // namespace

CFComparisonResult Number::Compare(const Number& other) const {
  auto order = [](auto a, auto b) {
    return a < b ? kCFCompareLessThan : (a > b ? kCFCompareGreaterThan : kCFCompareEqualTo);
  };
  if (!is_float_ && !other.is_float_) return order(int_, other.int_);
  // long double holds every int64_t exactly on this platform.
  long double a = is_float_ ? float_ : static_cast<long double>(int_);
  long double b = other.is_float_ ? other.float_ : static_cast<long double>(other.int_);
  return order(a, b);
}

bool Number::Equal(const Object& other) const {
  const auto& o = static_cast<const Number&>(other);
  if (is_float_ && o.is_float_ && std::isnan(float_) && std::isnan(o.float_)) return true;
  return Compare(o) == kCFCompareEqualTo;
}

CFHashCode Number::Hash() const {
  int64_t i = int_;
  if (is_float_ && !ExactInt(float_, &i)) return HashBytes(&float_, sizeof float_);
  return static_cast<CFHashCode>(i);
}

std::string Number::Describe() const {
  char text[64];
  if (is_float_) std::snprintf(text, sizeof text, "%.17g", float_);
  else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(int_));
  return text;
}

}  // namespace qrb::cf

// The C type behind the constants, so that they are initialised before any code runs.
struct __CFBoolean : qrb::cf::BooleanObject {
  using BooleanObject::BooleanObject;
};

namespace {
constinit qrb::cf::Immortal<__CFBoolean> true_object(true);
constinit qrb::cf::Immortal<__CFBoolean> false_object(false);
}  // namespace

using namespace qrb::cf;

extern "C" {

const CFBooleanRef kCFBooleanTrue = &true_object.value;
const CFBooleanRef kCFBooleanFalse = &false_object.value;

CFTypeID CFBooleanGetTypeID(void) { return kTypeIDBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  auto* b = Cast<BooleanObject>(boolean);
  return b && b->value();
}

CFTypeID CFNumberGetTypeID(void) { return kTypeIDNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType the_type, const void* value_ptr) {
  CFNumberType stored = StoredType(the_type);
  if (!stored || !value_ptr) return nullptr;
  auto load = [&](auto sample) {
    decltype(sample) v;
    std::memcpy(&v, value_ptr, sizeof v);
    return v;
  };
  Number* n = nullptr;
  switch (the_type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: n = new Number(stored, int64_t{load(int8_t{})}); break;
    case kCFNumberSInt16Type: case kCFNumberShortType: n = new Number(stored, int64_t{load(int16_t{})}); break;
    case kCFNumberSInt32Type: case kCFNumberIntType: n = new Number(stored, int64_t{load(int32_t{})}); break;
    case kCFNumberFloat32Type: case kCFNumberFloatType: n = new Number(stored, double{load(float{})}); break;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: case kCFNumberCGFloatType:
      n = new Number(stored, load(double{}));
      break;
    default: n = new Number(stored, load(int64_t{})); break;
  }
  return AsRef<CFNumberRef>(n);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  auto* n = Cast<Number>(number);
  return n ? n->type() : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  switch (CFNumberGetType(number)) {
    case kCFNumberSInt8Type: return 1;
    case kCFNumberSInt16Type: return 2;
    case kCFNumberSInt32Type: case kCFNumberFloat32Type: return 4;
    case kCFNumberSInt64Type: case kCFNumberFloat64Type: return 8;
    default: return 0;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  auto* n = Cast<Number>(number);
  return n && n->is_float();
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType the_type, void* value_ptr) {
  auto* n = Cast<Number>(number);
  CFNumberType wanted = StoredType(the_type);
  if (!n || !wanted || !value_ptr) return false;
  if (wanted == kCFNumberFloat32Type || wanted == kCFNumberFloat64Type) {
    double d = n->is_float() ? n->float_value() : static_cast<double>(n->int_value());
    bool exact = n->is_float() || static_cast<long double>(d) == static_cast<long double>(n->int_value());
    if (wanted == kCFNumberFloat32Type) {
      auto f = static_cast<float>(d);
      std::memcpy(value_ptr, &f, sizeof f);
      return exact && (std::isnan(d) || static_cast<double>(f) == d);
    }
    std::memcpy(value_ptr, &d, sizeof d);
    return exact;
  }
  int64_t i = n->int_value();
  bool exact = true;
  if (n->is_float()) {
    double d = n->float_value();
    if (!ExactInt(d, &i)) {
      exact = false;
      if (std::isnan(d)) i = 0;
      else if (d >= 9223372036854775807.0) i = std::numeric_limits<int64_t>::max();
      else if (d <= -9223372036854775808.0) i = std::numeric_limits<int64_t>::min();
      else i = static_cast<int64_t>(d);  // truncates toward zero
    }
  }
  bool fits;
  switch (wanted) {
    case kCFNumberSInt8Type: fits = StoreInt<int8_t>(i, value_ptr); break;
    case kCFNumberSInt16Type: fits = StoreInt<int16_t>(i, value_ptr); break;
    case kCFNumberSInt32Type: fits = StoreInt<int32_t>(i, value_ptr); break;
    default: fits = StoreInt<int64_t>(i, value_ptr); break;
  }
  return exact && fits;
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef other_number, void*) {
  auto* a = Cast<Number>(number);
  auto* b = Cast<Number>(other_number);
  if (!a || !b) return a ? kCFCompareGreaterThan : (b ? kCFCompareLessThan : kCFCompareEqualTo);
  return a->Compare(*b);
}

}  // extern "C"
