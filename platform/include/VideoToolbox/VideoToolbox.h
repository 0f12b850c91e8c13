// VideoToolbox: compression sessions encoding pixel buffers to H.264 or HEVC.
#pragma once
#include <VideoToolbox/VTCompressionProperties.h>
#include <VideoToolbox/VTCompressionSession.h>
#include <VideoToolbox/VTDecoderStatus.h>
#include <VideoToolbox/VTErrors.h>
#include <VideoToolbox/VTSession.h>
