// The codec library's video encoder over libavcodec.
#pragma once
#include "codec_library.h"

namespace qrb::codecs {

VideoEncoder* CreateFfmpegVideoEncoder();

}  // namespace qrb::codecs
