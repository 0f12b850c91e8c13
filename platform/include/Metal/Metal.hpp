// The Metal layer: a GPU that runs on the CPU. See MTLCommandBuffer.hpp for
// the timeline and handler order, ShaderFunctions.hpp for shader functions.
#pragma once
#include <Foundation/Foundation.hpp>
#include <Metal/MTLCommandBuffer.hpp>
#include <Metal/MTLCommandEncoder.hpp>
#include <Metal/MTLDevice.hpp>
#include <Metal/MTLLibrary.hpp>
#include <Metal/MTLPipeline.hpp>
#include <Metal/MTLResource.hpp>
#include <Metal/MTLSampler.hpp>
#include <Metal/MTLTypes.hpp>
#include <Metal/ShaderFunctions.hpp>
#include <Metal/ShaderMath.hpp>
