// The colour attachment values against the code points of ITU-T H.273.
#include <CoreVideo/CoreVideo.h>

namespace {

struct CodePoint {
  int code;
  const CFStringRef* value;
};

// The first row of a value gives its code point back.
const CodePoint kPrimaries[] = {
    {1, &kCVImageBufferColorPrimaries_ITU_R_709_2}, {5, &kCVImageBufferColorPrimaries_EBU_3213},
    {6, &kCVImageBufferColorPrimaries_SMPTE_C},     {9, &kCVImageBufferColorPrimaries_ITU_R_2020},
    {11, &kCVImageBufferColorPrimaries_DCI_P3},     {12, &kCVImageBufferColorPrimaries_P3_D65},
};
const CodePoint kTransfers[] = {
    {1, &kCVImageBufferTransferFunction_ITU_R_709_2},      {6, &kCVImageBufferTransferFunction_ITU_R_709_2},
    {7, &kCVImageBufferTransferFunction_SMPTE_240M_1995},  {8, &kCVImageBufferTransferFunction_Linear},
    {13, &kCVImageBufferTransferFunction_sRGB},            {14, &kCVImageBufferTransferFunction_ITU_R_2020},
    {15, &kCVImageBufferTransferFunction_ITU_R_2020},      {16, &kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ},
    {18, &kCVImageBufferTransferFunction_ITU_R_2100_HLG},
};
const CodePoint kMatrices[] = {
    {1, &kCVImageBufferYCbCrMatrix_ITU_R_709_2}, {6, &kCVImageBufferYCbCrMatrix_ITU_R_601_4},
    {5, &kCVImageBufferYCbCrMatrix_ITU_R_601_4}, {7, &kCVImageBufferYCbCrMatrix_SMPTE_240M_1995},
    {9, &kCVImageBufferYCbCrMatrix_ITU_R_2020},
};
constexpr int kUnspecified = 2;

template <size_t N>
int CodeFor(const CodePoint (&table)[N], CFStringRef value) {
  if (!value) return kUnspecified;
  for (const CodePoint& row : table)
    if (CFEqual(*row.value, value)) return row.code;
  return kUnspecified;
}

template <size_t N>
CFStringRef ValueFor(const CodePoint (&table)[N], int code) {
  for (const CodePoint& row : table)
    if (row.code == code) return *row.value;
  return nullptr;
}

}  // namespace

extern "C" {

int CVColorPrimariesGetIntegerCodePointForString(CFStringRef s) { return CodeFor(kPrimaries, s); }
CFStringRef CVColorPrimariesGetStringForIntegerCodePoint(int code) { return ValueFor(kPrimaries, code); }
int CVTransferFunctionGetIntegerCodePointForString(CFStringRef s) { return CodeFor(kTransfers, s); }
CFStringRef CVTransferFunctionGetStringForIntegerCodePoint(int code) { return ValueFor(kTransfers, code); }
int CVYCbCrMatrixGetIntegerCodePointForString(CFStringRef s) { return CodeFor(kMatrices, s); }
CFStringRef CVYCbCrMatrixGetStringForIntegerCodePoint(int code) { return ValueFor(kMatrices, code); }

}  // extern "C"
