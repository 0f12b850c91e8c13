// VideoToolbox: compression sessions encoding pixel buffers to H.264 or HEVC,
// decompression sessions decoding samples to pixel buffers.
#pragma once
#include <VideoToolbox/VTCompressionProperties.h>
#include <VideoToolbox/VTCompressionSession.h>
#include <VideoToolbox/VTDecompressionSession.h>
#include <VideoToolbox/VTErrors.h>
#include <VideoToolbox/VTSession.h>
