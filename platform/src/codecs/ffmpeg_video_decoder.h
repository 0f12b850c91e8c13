// The codec library's video decoder over libavcodec's software decoders.
#pragma once
#include "codec_library.h"

namespace qrb::codecs {

VideoDecoder* CreateFfmpegVideoDecoder();

}  // namespace qrb::codecs
