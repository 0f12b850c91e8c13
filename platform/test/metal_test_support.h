// Helpers shared by the Metal layer's tests.
#pragma once
#include <Metal/Metal.hpp>
#include <gtest/gtest.h>
#include <sim/metal.h>

#include <cstring>
#include <string>
#include <vector>

namespace metal_test {

// Releases a layer object at the end of a scope.
template <typename T>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  explicit Owned(T* object) : p(object) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) p->release();
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

// Each test runs in an autorelease pool with no pending faults.
class MetalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::metal::ResetFaults();
    pool_ = NS::AutoreleasePool::alloc()->init();
    device_ = MTL::CreateSystemDefaultDevice();
    ASSERT_NE(device_, nullptr);
    queue_ = device_->newCommandQueue();
  }
  void TearDown() override {
    queue_->release();
    device_->release();
    pool_->release();
    sim::metal::ResetFaults();
  }

  MTL::Texture* NewTexture(MTL::PixelFormat format, NS::UInteger w, NS::UInteger h,
                           NS::UInteger usage = MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget) {
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(format, w, h, false);
    d->setUsage(usage);
    return device_->newTexture(d);
  }

  // A library over `source`, failing the test when it does not compile.
  MTL::Library* Compile(const std::string& source) {
    NS::Error* error = nullptr;
    MTL::Library* library =
        device_->newLibrary(NS::String::string(source.c_str(), NS::UTF8StringEncoding), nullptr, &error);
    EXPECT_NE(library, nullptr) << (error ? error->localizedDescription()->utf8String() : "");
    return library;
  }

  MTL::Function* Function(MTL::Library* library, const char* name) {
    return library->newFunction(NS::String::string(name, NS::UTF8StringEncoding));
  }

  MTL::RenderPipelineState* RenderPipeline(const std::string& source, const char* vertex, const char* fragment,
                                           MTL::PixelFormat format) {
    Owned<MTL::Library> library(Compile(source));
    if (!library.get()) return nullptr;
    Owned<MTL::Function> vf(Function(library.get(), vertex)), ff(Function(library.get(), fragment));
    Owned<MTL::RenderPipelineDescriptor> d(MTL::RenderPipelineDescriptor::alloc()->init());
    d->setVertexFunction(vf.get());
    d->setFragmentFunction(ff.get());
    d->colorAttachments()->object(0)->setPixelFormat(format);
    NS::Error* error = nullptr;
    MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(d.get(), &error);
    EXPECT_NE(pipeline, nullptr) << (error ? error->localizedDescription()->utf8String() : "");
    return pipeline;
  }

  MTL::ComputePipelineState* ComputePipeline(const std::string& source, const char* kernel) {
    Owned<MTL::Library> library(Compile(source));
    if (!library.get()) return nullptr;
    Owned<MTL::Function> f(Function(library.get(), kernel));
    NS::Error* error = nullptr;
    MTL::ComputePipelineState* pipeline = device_->newComputePipelineState(f.get(), &error);
    EXPECT_NE(pipeline, nullptr);
    return pipeline;
  }

  static void CommitAndWait(MTL::CommandBuffer* cb) {
    cb->commit();
    cb->waitUntilCompleted();
  }

  static std::vector<std::uint8_t> Bytes(MTL::Texture* t) {
    NS::UInteger row = t->width() * MTL::PixelFormatBytesPerPixel(t->pixelFormat());
    std::vector<std::uint8_t> out(row * t->height());
    t->getBytes(out.data(), row, MTL::Region::Make2D(0, 0, t->width(), t->height()), 0);
    return out;
  }

  static std::vector<float> Floats(MTL::Texture* t) {
    std::vector<std::uint8_t> bytes = Bytes(t);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  NS::AutoreleasePool* pool_ = nullptr;
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* queue_ = nullptr;
};

}  // namespace metal_test
