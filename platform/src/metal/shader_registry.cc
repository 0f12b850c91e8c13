// The process-wide registry of shader functions, and compiling Metal source
// text against it.
#include <map>
#include <mutex>
#include <regex>

#include "faults.h"
#include "internal.h"
#include "shader_registry.h"

namespace MTL {
namespace {

struct Registry {
  std::mutex mutex;
  unsigned long nextId = 1;
  // Newest registration last; it shadows older ones of the same name.
  std::map<std::string, std::vector<std::pair<unsigned long, ShaderFunctionEntry>>> byName;
};

// Never destroyed: plug-ins unregister from their own static destructors,
// which may run after this library's.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

const char* StageName(FunctionType t) {
  switch (t) {
    case FunctionTypeVertex: return "vertex";
    case FunctionTypeFragment: return "fragment";
    default: return "kernel";
  }
}

// Comments become spaces so that positions in the text stay where they were.
std::string WithoutComments(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '/' && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out[i] == '/' && out[i + 1] == '*') {
      size_t end = out.find("*/", i + 2);
      end = end == std::string::npos ? out.size() : end + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

std::string Position(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "program_source:" + std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

ShaderRegistration::ShaderRegistration(const ShaderFunctionEntry& entry) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  id_ = r.nextId++;
  r.byName[entry.name].emplace_back(id_, entry);
}

ShaderRegistration& ShaderRegistration::operator=(ShaderRegistration&& other) noexcept {
  if (this != &other) {
    ShaderRegistration gone(std::move(*this));
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

ShaderRegistration::~ShaderRegistration() {
  if (!id_) return;
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.byName.begin(); it != r.byName.end(); ++it) {
    auto& list = it->second;
    for (auto e = list.begin(); e != list.end(); ++e) {
      if (e->first != id_) continue;
      list.erase(e);
      if (list.empty()) r.byName.erase(it);
      return;
    }
  }
}

namespace detail {
ShaderRegistration KernelRegistration(const char* name, KernelFunction fn, decltype(ShaderFunctionEntry::rows) rows) {
  ShaderFunctionEntry e;
  e.name = name;
  e.type = FunctionTypeKernel;
  e.function = reinterpret_cast<void*>(fn);
  e.kernel = [](void* f, const metal::thread_position& tid, const metal::arguments& args) {
    reinterpret_cast<KernelFunction>(f)(tid, args);
  };
  e.rows = rows;
  return ShaderRegistration(e);
}
}  // namespace detail

ShaderRegistration RegisterKernelFunction(const char* name, detail::KernelFunction fn) {
  return detail::KernelRegistration(
      name, fn,
      [](void* f, const metal::uint3& group, const metal::uint3& total, std::uint32_t begin, std::uint32_t end,
         const metal::arguments& args) {
        detail::RunKernelRows(group, total, begin, end, args, reinterpret_cast<detail::KernelFunction>(f));
      });
}

namespace detail {

// Finds `vertex T name(`, `fragment T name(` and `kernel void name(` in the
// source and resolves each name in the registry.
bool CompileSource(const std::string& source, std::vector<ShaderFunctionEntry>* functions, std::string* error) {
  if (TakeLibraryFailure()) {
    *error = "program_source:1:1: error: simulated compiler failure";
    return false;
  }
  const std::string text = WithoutComments(source);
  // Never destroyed: a library may be compiled on a worker thread while the
  // process exits and runs the destructors of its statics.
  static const std::regex& kDeclaration =
      *new std::regex(R"(\b(vertex|fragment|kernel)\s+[A-Za-z_][\w:<>,\s]*?\s+([A-Za-z_]\w*)\s*\()");
  std::vector<std::string> errors;
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDeclaration); it != std::sregex_iterator(); ++it) {
    const std::string stage = (*it)[1].str(), name = (*it)[2].str();
    FunctionType type = stage == "vertex" ? FunctionTypeVertex
                        : stage == "fragment" ? FunctionTypeFragment
                                              : FunctionTypeKernel;
    std::string at = Position(text, static_cast<size_t>(it->position(2)));
    auto found = r.byName.find(name);
    if (found == r.byName.end()) {
      errors.push_back(at + ": error: no implementation of " + stage + " function '" + name + "' is available");
      continue;
    }
    const ShaderFunctionEntry& entry = found->second.back().second;
    if (entry.type != type) {
      errors.push_back(at + ": error: '" + name + "' is implemented as a " + StageName(entry.type) +
                       " function, not a " + stage + " function");
      continue;
    }
    functions->push_back(entry);
  }
  if (errors.empty()) return true;
  *error = errors.front();
  for (size_t i = 1; i < errors.size(); ++i) *error += "\n" + errors[i];
  return false;
}

}  // namespace detail
}  // namespace MTL
