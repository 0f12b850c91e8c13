// PDFKit: documents and pages.
#pragma once

#include <PDFKit/PDFDocument.h>
#include <PDFKit/PDFPage.h>
