// Test host of the stand-alone desktop front end.
#include "osdep/mac/app_bridge.h"

int main(int argc, char *argv[]) { return cocoa_main(argc, argv); }
