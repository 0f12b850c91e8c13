// Compression session properties, the keys of the encoderSpecification dictionary and frame options.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

CF_EXPORT const CFStringRef kVTCompressionPropertyKey_RealTime;              // CFBoolean
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_AllowFrameReordering;  // CFBoolean
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_AverageBitRate;        // CFNumber, bits per second
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_ExpectedFrameRate;     // CFNumber, frames per second
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameInterval;   // CFNumber, frames
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_ProfileLevel;          // one of the profile levels below
CF_EXPORT const CFStringRef kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder;  // read only

CF_EXPORT const CFStringRef kVTProfileLevel_H264_Baseline_AutoLevel;
CF_EXPORT const CFStringRef kVTProfileLevel_H264_Main_AutoLevel;
CF_EXPORT const CFStringRef kVTProfileLevel_H264_High_AutoLevel;
CF_EXPORT const CFStringRef kVTProfileLevel_HEVC_Main_AutoLevel;

CF_EXPORT const CFStringRef kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder;   // CFBoolean
CF_EXPORT const CFStringRef kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder;  // CFBoolean

CF_EXPORT const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame;  // CFBoolean

CF_EXTERN_C_END
