// Libraries compiled from source text against the registry of C++ shader
// functions, and the pipelines made from them.
#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;

struct PlainOut {
  float4 position;
};
struct OtherOut {
  float4 position;
  float4 colour;
};

PlainOut LibVertex(uint, const arguments&) { return PlainOut{float4(0.0f)}; }
float4 LibFragment(PlainOut, const arguments&) { return float4(1.0f); }
float4 LibOtherFragment(OtherOut in, const arguments&) { return in.colour; }
void LibKernel(const thread_position&, const arguments&) {}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("lib_vertex", LibVertex),
    MTL::RegisterFragmentFunction("lib_fragment", LibFragment),
    MTL::RegisterFragmentFunction("lib_other_fragment", LibOtherFragment),
    MTL::RegisterKernelFunction("lib_kernel", LibKernel),
};

class MetalLibrary : public MetalTest {
 protected:
  std::string CompileError(const std::string& source) {
    NS::Error* error = nullptr;
    MTL::Library* library =
        device_->newLibrary(NS::String::string(source.c_str(), NS::UTF8StringEncoding), nullptr, &error);
    if (library) {
      library->release();
      return "";
    }
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(error->code(), MTL::LibraryErrorCompileFailure);
    return error->localizedDescription()->utf8String();
  }
};

TEST_F(MetalLibrary, FindsDeclaredFunctionsByName) {
  Owned<MTL::Library> library(Compile(R"(
    // vertex PlainOut commented_out(uint vid) would not compile: it is a comment
    /* fragment float4 also_commented() */
    vertex PlainOut lib_vertex(uint vid [[vertex_id]]) { return {}; }
    fragment float4 lib_fragment(PlainOut in [[stage_in]]) { return 1; }
    kernel void lib_kernel(uint2 gid [[thread_position_in_grid]]) {}
  )"));
  ASSERT_NE(library.get(), nullptr);
  Owned<MTL::Function> vertex(Function(library.get(), "lib_vertex"));
  Owned<MTL::Function> kernel(Function(library.get(), "lib_kernel"));
  ASSERT_NE(vertex.get(), nullptr);
  ASSERT_NE(kernel.get(), nullptr);
  EXPECT_EQ(vertex->functionType(), MTL::FunctionTypeVertex);
  EXPECT_EQ(kernel->functionType(), MTL::FunctionTypeKernel);
  EXPECT_STREQ(vertex->name()->utf8String(), "lib_vertex");
  // Registered, but not declared by this source.
  EXPECT_EQ(Function(library.get(), "lib_other_fragment"), nullptr);
  EXPECT_EQ(Function(library.get(), "missing"), nullptr);
}

TEST_F(MetalLibrary, UnknownOrMismatchedFunctionsFailTheCompile) {
  std::string unknown = CompileError("\nvertex PlainOut lib_vertex(uint v) {}\nfragment float4  nowhere_to_be_found(PlainOut in) {}");
  EXPECT_NE(unknown.find("program_source:3:18: error"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("'nowhere_to_be_found'"), std::string::npos) << unknown;

  std::string wrongStage = CompileError("kernel void lib_fragment(uint2 gid) {}");
  EXPECT_NE(wrongStage.find("'lib_fragment'"), std::string::npos) << wrongStage;

  sim::metal::FailNextLibraryCompiles(1);
  EXPECT_NE(CompileError("kernel void lib_kernel() {}"), "");
  EXPECT_EQ(CompileError("kernel void lib_kernel() {}"), "") << "only the next compile fails";
}

TEST_F(MetalLibrary, PipelinesCheckTheirFunctions) {
  Owned<MTL::Library> library(Compile(R"(
    vertex PlainOut lib_vertex(uint vid) {}
    fragment float4 lib_fragment(PlainOut in) {}
    fragment float4 lib_other_fragment(OtherOut in) {}
    kernel void lib_kernel() {}
  )"));
  Owned<MTL::Function> vertex(Function(library.get(), "lib_vertex"));
  Owned<MTL::Function> fragment(Function(library.get(), "lib_fragment"));
  Owned<MTL::Function> other(Function(library.get(), "lib_other_fragment"));
  Owned<MTL::Function> kernel(Function(library.get(), "lib_kernel"));
  struct Case {
    const char* name;
    MTL::Function* vertex;
    MTL::Function* fragment;
    bool blending;
    bool ok;
  } cases[] = {
      {"matching stages", vertex.get(), fragment.get(), false, true},
      {"no vertex function", nullptr, fragment.get(), false, false},
      {"kernel as vertex", kernel.get(), fragment.get(), false, false},
      {"fragment input differs from vertex output", vertex.get(), other.get(), false, false},
      {"blending", vertex.get(), fragment.get(), true, false},
  };
  for (const Case& c : cases) {
    Owned<MTL::RenderPipelineDescriptor> d(MTL::RenderPipelineDescriptor::alloc()->init());
    d->setVertexFunction(c.vertex);
    d->setFragmentFunction(c.fragment);
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    d->colorAttachments()->object(0)->setBlendingEnabled(c.blending);
    NS::Error* error = nullptr;
    Owned<MTL::RenderPipelineState> pipeline(device_->newRenderPipelineState(d.get(), &error));
    EXPECT_EQ(pipeline.get() != nullptr, c.ok) << c.name;
    EXPECT_EQ(error == nullptr, c.ok) << c.name;
    if (error) {
      EXPECT_GT(error->localizedDescription()->length(), 0u) << c.name;
    }
  }
  NS::Error* error = nullptr;
  EXPECT_EQ(device_->newComputePipelineState(vertex.get(), &error), nullptr);
  EXPECT_NE(error, nullptr);
  Owned<MTL::ComputePipelineState> compute(device_->newComputePipelineState(kernel.get(), &error));
  EXPECT_NE(compute.get(), nullptr);
}

TEST_F(MetalLibrary, RegistrationEndsWithItsOwner) {
  {
    MTL::ShaderRegistration scoped = MTL::RegisterKernelFunction("lib_scoped", LibKernel);
    Owned<MTL::Library> library(Compile("kernel void lib_scoped() {}"));
    EXPECT_NE(library.get(), nullptr);
  }
  EXPECT_NE(CompileError("kernel void lib_scoped() {}"), "");
}

}  // namespace
