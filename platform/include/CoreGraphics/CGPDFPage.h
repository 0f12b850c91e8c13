// Pages of a PDF document: their boxes, rotation and drawing transform.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGAffineTransform.h>

typedef struct CGPDFPage* CGPDFPageRef;

enum CGPDFBox : int32_t {
  kCGPDFMediaBox = 0,
  kCGPDFCropBox = 1,
  kCGPDFBleedBox = 2,
  kCGPDFTrimBox = 3,
  kCGPDFArtBox = 4,
};

extern "C" {
CFTypeID CGPDFPageGetTypeID(void);
CGPDFPageRef CGPDFPageRetain(CGPDFPageRef page);
void CGPDFPageRelease(CGPDFPageRef page);
// 1-based page number within its document.
size_t CGPDFPageGetPageNumber(CGPDFPageRef page);
// The box in the page's default user space. The crop box lies within the
// media box; boxes a page does not define fall back to the crop box.
CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox box);
// The page rotation in degrees, clockwise as displayed: 0, 90, 180 or 270.
int CGPDFPageGetRotationAngle(CGPDFPageRef page);
// Maps box into rect with the page rotation (plus rotate, a multiple of 90)
// applied, centred in rect. With preserveAspectRatio the scale is uniform.
// The box is only ever scaled down, never up.
CGAffineTransform CGPDFPageGetDrawingTransform(CGPDFPageRef page, CGPDFBox box, CGRect rect, int rotate,
                                               bool preserveAspectRatio);
}
