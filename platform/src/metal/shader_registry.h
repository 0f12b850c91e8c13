#pragma once
#include <Metal/ShaderFunctions.hpp>

#include <string>
#include <vector>

namespace MTL::detail {

// Compiles Metal source text: the functions it declares, each resolved to
// its registered implementation. False with a compiler-style message when a
// declared function has none (or one of another stage).
bool CompileSource(const std::string& source, std::vector<ShaderFunctionEntry>* functions, std::string* error);

}  // namespace MTL::detail
