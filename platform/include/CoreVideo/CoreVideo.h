// The CoreVideo subset of the platform layer.
#pragma once
#include <CoreVideo/CVBase.h>
#include <CoreVideo/CVReturn.h>
#include <CoreVideo/CVBuffer.h>
#include <CoreVideo/CVImageBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <CoreVideo/CVPixelBufferPool.h>
#if __has_include(<CoreVideo/CVDisplayLink.h>)
#include <CoreVideo/CVDisplayLink.h>
#endif
#if __has_include(<CoreVideo/CVMetalTextureCache.h>)
#include <CoreVideo/CVMetalTextureCache.h>
#endif
