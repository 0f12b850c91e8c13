// pdf_render_tool: reports a PDF's page count and title, or renders one page
// to a PNG file of a given width.
#pragma once

#include <string>
#include <vector>

namespace qrb::pdfrender {

constexpr int kFailureStatus = 2;

// Runs the tool on its arguments (without the program name); the exit status.
int runPdfRenderTool(const std::vector<std::string>& arguments);

}  // namespace qrb::pdfrender
