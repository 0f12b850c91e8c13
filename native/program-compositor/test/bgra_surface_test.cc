#include "frame_provider/bgra_surface.h"

#include <gtest/gtest.h>

using qrb::frames::BGRABytesPerRow;
using qrb::frames::CreateBGRASurface;

TEST(BGRASurface, RowsArePaddedToSixtyFourBytes) {
  EXPECT_EQ(BGRABytesPerRow(1), 64u);
  EXPECT_EQ(BGRABytesPerRow(1000), 4032u);
  EXPECT_EQ(BGRABytesPerRow(1920), 7680u);
  EXPECT_EQ(BGRABytesPerRow(0xFFFFFFFFu), 0x400000000ull) << "no 32-bit wrap";
  IOSurfaceRef s = CreateBGRASurface(1, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(s), 64u);
  EXPECT_EQ(IOSurfaceGetPixelFormat(s), 0x42475241u);
  CFRelease(s);
  EXPECT_EQ(CreateBGRASurface(0xFFFFFFFFu, 2), nullptr) << "an impossible size is refused";
}
