// The answers of the output view exports, built by the core without Node-API:
// an ordered list of keys and values that the binding turns into one plain
// object, keys in the order they were added. `Native` starts the result
// objects whose first keys are "ok" and "message".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OutputView {

struct NativeResult;

// One value of an answer: null, a boolean, a number, a string, an array of
// objects, an array of strings, an object or bytes (a Buffer).
struct NativeValue {
  enum class Kind { kNull, kBool, kNumber, kString, kRows, kStrings, kObject, kBytes };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string{};
  std::shared_ptr<const std::vector<NativeResult>> rows{};
  std::shared_ptr<const std::vector<std::string>> strings{};
  std::shared_ptr<const NativeResult> object{};
  std::shared_ptr<const std::vector<uint8_t>> bytes{};
};

struct NativeResult {
  std::vector<std::pair<std::string, NativeValue>> fields;
  bool isNull = false;  // the answer is null rather than an object

  static NativeResult Native(bool ok, std::string message) {
    NativeResult r;
    r.Add("ok", ok).Add("message", std::move(message));
    return r;
  }
  static NativeResult Null() {
    NativeResult r;
    r.isNull = true;
    return r;
  }

  NativeResult& Add(std::string key, bool v) { return Put(std::move(key), {.kind = NativeValue::Kind::kBool, .boolean = v}); }
  NativeResult& Add(std::string key, double v) { return Put(std::move(key), {.kind = NativeValue::Kind::kNumber, .number = v}); }
  NativeResult& Add(std::string key, uint32_t v) { return Add(std::move(key), double(v)); }
  NativeResult& Add(std::string key, uint64_t v) { return Add(std::move(key), double(v)); }
  NativeResult& Add(std::string key, int32_t v) { return Add(std::move(key), double(v)); }
  NativeResult& Add(std::string key, const char* v) { return Add(std::move(key), std::string(v)); }
  NativeResult& Add(std::string key, std::string v) {
    return Put(std::move(key), {.kind = NativeValue::Kind::kString, .string = std::move(v)});
  }
  NativeResult& Add(std::string key, std::vector<NativeResult> v);
  NativeResult& Add(std::string key, NativeResult v);
  NativeResult& Add(std::string key, std::vector<uint8_t> v) {
    return Put(std::move(key), {.kind = NativeValue::Kind::kBytes,
                                .bytes = std::make_shared<const std::vector<uint8_t>>(std::move(v))});
  }
  NativeResult& Add(std::string key, std::vector<std::string> v) {
    return Put(std::move(key), {.kind = NativeValue::Kind::kStrings,
                                .strings = std::make_shared<const std::vector<std::string>>(std::move(v))});
  }

  const NativeValue* Find(const std::string& key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return &v;
    return nullptr;
  }

 private:
  NativeResult& Put(std::string key, NativeValue v) {
    fields.emplace_back(std::move(key), std::move(v));
    return *this;
  }
};

inline NativeResult& NativeResult::Add(std::string key, std::vector<NativeResult> v) {
  return Put(std::move(key), {.kind = NativeValue::Kind::kRows,
                              .rows = std::make_shared<const std::vector<NativeResult>>(std::move(v))});
}

inline NativeResult& NativeResult::Add(std::string key, NativeResult v) {
  return Put(std::move(key), {.kind = NativeValue::Kind::kObject, .object = std::make_shared<const NativeResult>(std::move(v))});
}

}  // namespace OutputView
