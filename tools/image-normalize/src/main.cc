#include "image_normalize_tool.h"

int main(int argc, char** argv) {
  return qrb::imagenormalize::runImageNormalizeTool(std::vector<std::string>(argv + 1, argv + argc));
}
