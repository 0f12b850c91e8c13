// Drawing contexts: current transform, clip, fill colour, drawing of PDF pages.
#pragma once

#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGPDFPage.h>

typedef struct CGContext* CGContextRef;

extern "C" {
CFTypeID CGContextGetTypeID(void);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);
void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(CGContextRef context);
void CGContextClipToRect(CGContextRef context, CGRect rect);
void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
void CGContextFillRect(CGContextRef context, CGRect rect);
// Draws the page's content in its default user space under the current transform.
void CGContextDrawPDFPage(CGContextRef context, CGPDFPageRef page);
}
