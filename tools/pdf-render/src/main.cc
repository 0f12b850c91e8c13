#include "pdf_render_tool.h"

int main(int argc, char** argv) {
  return qrb::pdfrender::runPdfRenderTool(std::vector<std::string>(argv + 1, argv + argc));
}
