// Argument readers every plug-in binding shares. The plain readers never
// throw: they give nullopt (or undefined) for a value that is missing or of
// another type, and the binding decides what that means. The Require
// readers call the binding's own `fail(env)` for such a value, which throws
// in the plug-in's error form and does not return.
#pragma once
#include <napi.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qrb::node_args {

// A number the way JavaScript's ToUint32 and ToInt32 read it: NaN and
// infinities give 0, other values are truncated and wrap modulo 2^32.
inline uint32_t ToUint32(double value) {
  if (!std::isfinite(value)) return 0;
  double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}
inline int32_t ToInt32(double value) { return static_cast<int32_t>(ToUint32(value)); }

// A number as an unsigned 64-bit count: the fraction is cut, negatives and
// NaN give 0, values past the range the largest value.
inline uint64_t ToUint64Saturated(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

// Argument i, or undefined past the last one.
inline Napi::Value Arg(const Napi::CallbackInfo& info, size_t i) {
  return i < info.Length() ? info[i] : info.Env().Undefined();
}

// Whether argument i is absent or undefined.
inline bool Missing(const Napi::CallbackInfo& info, size_t i) { return i >= info.Length() || info[i].IsUndefined(); }

inline std::optional<double> NumberOf(Napi::Value value) {
  if (value.IsEmpty() || !value.IsNumber()) return std::nullopt;
  return value.As<Napi::Number>().DoubleValue();
}

inline std::optional<std::string> StringOf(Napi::Value value) {
  if (value.IsEmpty() || !value.IsString()) return std::nullopt;
  return value.As<Napi::String>().Utf8Value();
}

inline std::optional<bool> BooleanOf(Napi::Value value) {
  if (value.IsEmpty() || !value.IsBoolean()) return std::nullopt;
  return value.As<Napi::Boolean>().Value();
}

inline std::optional<double> NumberAt(const Napi::CallbackInfo& info, size_t i) { return NumberOf(Arg(info, i)); }
inline std::optional<std::string> StringAt(const Napi::CallbackInfo& info, size_t i) { return StringOf(Arg(info, i)); }
inline std::optional<bool> BooleanAt(const Napi::CallbackInfo& info, size_t i) { return BooleanOf(Arg(info, i)); }

// `object[key]` when `object` is an object that has the key; else undefined.
inline Napi::Value Member(Napi::Value object, const char* key) {
  if (object.IsEmpty() || !object.IsObject()) return object.Env().Undefined();
  Napi::Object o = object.As<Napi::Object>();
  return o.Has(key) ? o.Get(key) : object.Env().Undefined();
}

// A key of the wanted type; nullopt when the object lacks it or holds another type.
inline std::optional<double> NumberKey(Napi::Value object, const char* key) { return NumberOf(Member(object, key)); }
inline std::optional<std::string> StringKey(Napi::Value object, const char* key) {
  return StringOf(Member(object, key));
}

// A value converted as JavaScript's ToNumber converts it; a Symbol or a
// BigInt throws ToNumber's TypeError.
inline double CoercedNumberOf(Napi::Value value) {
  if (value.IsNumber()) return value.As<Napi::Number>().DoubleValue();
  return value.ToNumber().DoubleValue();
}

// A present key read as CoercedNumberOf; nullopt when the key is absent.
inline std::optional<double> CoercedNumberKey(Napi::Value object, const char* key) {
  if (object.IsEmpty() || !object.IsObject() || !object.As<Napi::Object>().Has(key)) return std::nullopt;
  return CoercedNumberOf(object.As<Napi::Object>().Get(key));
}

// Whether a present key is truthy.
inline bool TruthyKey(Napi::Value object, const char* key) {
  Napi::Value value = Member(object, key);
  return !value.IsUndefined() && value.ToBoolean().Value();
}

template <class Fail>
double RequireNumber(const Napi::CallbackInfo& info, size_t i, Fail&& fail) {
  if (auto n = NumberAt(info, i)) return *n;
  fail(info.Env());
  return 0;
}

template <class Fail>
bool RequireBoolean(const Napi::CallbackInfo& info, size_t i, Fail&& fail) {
  if (auto b = BooleanAt(info, i)) return *b;
  fail(info.Env());
  return false;
}

template <class Fail>
std::string RequireString(const Napi::CallbackInfo& info, size_t i, Fail&& fail) {
  if (auto s = StringAt(info, i)) return std::move(*s);
  fail(info.Env());
  return {};
}

}  // namespace qrb::node_args
