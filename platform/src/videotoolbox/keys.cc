// VideoToolbox property keys, profile levels and option keys.
#include <CoreFoundation/CFRuntime.h>
#include <VideoToolbox/VTCompressionProperties.h>

QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_RealTime, "RealTime");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_AllowFrameReordering, "AllowFrameReordering");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_AverageBitRate, "AverageBitRate");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_ExpectedFrameRate, "ExpectedFrameRate");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_MaxKeyFrameInterval, "MaxKeyFrameInterval");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_ProfileLevel, "ProfileLevel");
QRB_CF_CONSTANT_STRING(kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder,
                       "UsingHardwareAcceleratedVideoEncoder");

QRB_CF_CONSTANT_STRING(kVTProfileLevel_H264_Baseline_AutoLevel, "H264_Baseline_AutoLevel");
QRB_CF_CONSTANT_STRING(kVTProfileLevel_H264_Main_AutoLevel, "H264_Main_AutoLevel");
QRB_CF_CONSTANT_STRING(kVTProfileLevel_H264_High_AutoLevel, "H264_High_AutoLevel");
QRB_CF_CONSTANT_STRING(kVTProfileLevel_HEVC_Main_AutoLevel, "HEVC_Main_AutoLevel");

QRB_CF_CONSTANT_STRING(kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder,
                       "EnableHardwareAcceleratedVideoEncoder");
QRB_CF_CONSTANT_STRING(kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder,
                       "RequireHardwareAcceleratedVideoEncoder");

QRB_CF_CONSTANT_STRING(kVTEncodeFrameOptionKey_ForceKeyFrame, "ForceKeyFrame");
