// Libraries compiled from Metal source text and the functions in them.
#pragma once
#include <Metal/MTLTypes.hpp>
#include <Metal/ShaderFunctions.hpp>

#include <vector>

namespace MTL {

class Device;

class CompileOptions : public NS::Referencing<CompileOptions> {
 public:
  static CompileOptions* alloc();
  CompileOptions* init() { return this; }
  bool fastMathEnabled() const { return fastMath_; }
  void setFastMathEnabled(bool on) { fastMath_ = on; }

 private:
  CompileOptions() = default;
  bool fastMath_ = true;
};

class Function : public NS::Referencing<Function> {
 public:
  Device* device() const { return device_; }
  NS::String* name() const { return name_; }
  FunctionType functionType() const { return entry_.type; }
  const ShaderFunctionEntry& entry() const { return entry_; }

 private:
  friend class Library;
  Function(Device* device, const ShaderFunctionEntry& entry);
  ~Function() override;
  Device* device_;
  ShaderFunctionEntry entry_;
  NS::String* name_;
};

class Library : public NS::Referencing<Library> {
 public:
  Device* device() const { return device_; }
  // The function of that name declared by the source; null when there is none.
  Function* newFunction(NS::String* name);

 private:
  friend class Device;
  Library(Device* device, std::vector<ShaderFunctionEntry> functions);
  Device* device_;
  std::vector<ShaderFunctionEntry> functions_;
};

}  // namespace MTL
