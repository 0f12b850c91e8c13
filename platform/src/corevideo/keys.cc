// CoreVideo attribute and attachment keys and values.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CoreVideo.h>

QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimariesKey, "CVImageBufferColorPrimaries");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_ITU_R_709_2, "ITU_R_709_2");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_EBU_3213, "EBU_3213");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_SMPTE_C, "SMPTE_C");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_DCI_P3, "DCI_P3");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_P3_D65, "P3_D65");
QRB_CF_CONSTANT_STRING(kCVImageBufferColorPrimaries_ITU_R_2020, "ITU_R_2020");

QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunctionKey, "CVImageBufferTransferFunction");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_ITU_R_709_2, "ITU_R_709_2");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_SMPTE_240M_1995, "SMPTE_240M_1995");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_UseGamma, "UseGamma");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_ITU_R_2020, "ITU_R_2020");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ, "SMPTE_ST_2084_PQ");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_ITU_R_2100_HLG, "ITU_R_2100_HLG");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_Linear, "Linear");
QRB_CF_CONSTANT_STRING(kCVImageBufferTransferFunction_sRGB, "IEC_sRGB");
QRB_CF_CONSTANT_STRING(kCVImageBufferGammaLevelKey, "CVImageBufferGammaLevel");

QRB_CF_CONSTANT_STRING(kCVImageBufferYCbCrMatrixKey, "CVImageBufferYCbCrMatrix");
QRB_CF_CONSTANT_STRING(kCVImageBufferYCbCrMatrix_ITU_R_709_2, "ITU_R_709_2");
QRB_CF_CONSTANT_STRING(kCVImageBufferYCbCrMatrix_ITU_R_601_4, "ITU_R_601_4");
QRB_CF_CONSTANT_STRING(kCVImageBufferYCbCrMatrix_SMPTE_240M_1995, "SMPTE_240M_1995");
QRB_CF_CONSTANT_STRING(kCVImageBufferYCbCrMatrix_ITU_R_2020, "ITU_R_2020");

QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocationTopFieldKey, "CVImageBufferChromaLocationTopField");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocationBottomFieldKey, "CVImageBufferChromaLocationBottomField");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_Left, "Left");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_Center, "Center");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_TopLeft, "TopLeft");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_Top, "Top");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_BottomLeft, "BottomLeft");
QRB_CF_CONSTANT_STRING(kCVImageBufferChromaLocation_Bottom, "Bottom");

QRB_CF_CONSTANT_STRING(kCVImageBufferICCProfileKey, "CVImageBufferICCProfile");
QRB_CF_CONSTANT_STRING(kCVImageBufferPixelAspectRatioKey, "CVPixelAspectRatio");
QRB_CF_CONSTANT_STRING(kCVImageBufferPixelAspectRatioHorizontalSpacingKey, "HorizontalSpacing");
QRB_CF_CONSTANT_STRING(kCVImageBufferPixelAspectRatioVerticalSpacingKey, "VerticalSpacing");
QRB_CF_CONSTANT_STRING(kCVImageBufferFieldCountKey, "CVFieldCount");
QRB_CF_CONSTANT_STRING(kCVImageBufferFieldDetailKey, "CVFieldDetail");
QRB_CF_CONSTANT_STRING(kCVImageBufferFieldDetailTemporalTopFirst, "TemporalTopFirst");
QRB_CF_CONSTANT_STRING(kCVImageBufferFieldDetailTemporalBottomFirst, "TemporalBottomFirst");

QRB_CF_CONSTANT_STRING(kCVPixelBufferPixelFormatTypeKey, "PixelFormatType");
QRB_CF_CONSTANT_STRING(kCVPixelBufferWidthKey, "Width");
QRB_CF_CONSTANT_STRING(kCVPixelBufferHeightKey, "Height");
QRB_CF_CONSTANT_STRING(kCVPixelBufferBytesPerRowAlignmentKey, "BytesPerRowAlignment");
QRB_CF_CONSTANT_STRING(kCVPixelBufferMetalCompatibilityKey, "MetalCompatibility");
QRB_CF_CONSTANT_STRING(kCVPixelBufferOpenGLCompatibilityKey, "OpenGLCompatibility");
QRB_CF_CONSTANT_STRING(kCVPixelBufferCGImageCompatibilityKey, "CGImageCompatibility");
QRB_CF_CONSTANT_STRING(kCVPixelBufferCGBitmapContextCompatibilityKey, "CGBitmapContextCompatibility");
QRB_CF_CONSTANT_STRING(kCVPixelBufferIOSurfacePropertiesKey, "IOSurfaceProperties");

QRB_CF_CONSTANT_STRING(kCVPixelBufferPoolMinimumBufferCountKey, "MinimumBufferCount");
QRB_CF_CONSTANT_STRING(kCVPixelBufferPoolMaximumBufferAgeKey, "MaximumBufferAge");
QRB_CF_CONSTANT_STRING(kCVPixelBufferPoolAllocationThresholdKey, "AllocationThreshold");
