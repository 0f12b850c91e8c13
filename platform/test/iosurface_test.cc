// IOSurface in one process: geometry from properties, lifetimes and lookup,
// lock seeds, use counts, values, the live-surface check and descriptors.
#include <IOSurface/IOSurface.h>
#include <CoreFoundation/CFRuntime.h>
#include <gtest/gtest.h>
#include <sim/iosurface.h>
#include <sim/iosurface_descriptor.h>
#include <unistd.h>

#include "cf_test_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using qrb::cf::Ref;

constexpr OSType FourCC(const char (&s)[5]) {
  return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 | OSType(uint8_t(s[3]));
}
constexpr OSType k420v = FourCC("420v"), kBGRA = FourCC("BGRA"), kx420 = FourCC("x420"), k2vuy = FourCC("2vuy");

using Props = TestDictionary;

Ref<IOSurfaceRef> Make(uint32_t w, uint32_t h, OSType format) {
  Props p;
  p.Set(kIOSurfaceWidth, w).Set(kIOSurfaceHeight, h).Set(kIOSurfacePixelFormat, format);
  return Ref<IOSurfaceRef>(IOSurfaceCreate(p.get()));
}

TEST(IOSurfaceGeometry, PackedBGRAFromWidthHeightAndFormat) {
  auto s = Make(1001, 3, kBGRA);
  ASSERT_TRUE(s);
  EXPECT_EQ(IOSurfaceGetWidth(s.get()), 1001u);
  EXPECT_EQ(IOSurfaceGetHeight(s.get()), 3u);
  EXPECT_EQ(IOSurfaceGetPixelFormat(s.get()), kBGRA);
  EXPECT_EQ(IOSurfaceGetBytesPerElement(s.get()), 4u);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(s.get()), 4032u);  // 4004 rounded up to 64
  EXPECT_EQ(IOSurfaceGetPlaneCount(s.get()), 0u);
  EXPECT_GE(IOSurfaceGetAllocSize(s.get()), 4032u * 3);
  // Plane 0 of a packed surface is the whole surface.
  EXPECT_EQ(IOSurfaceGetWidthOfPlane(s.get(), 0), 1001u);
  EXPECT_EQ(IOSurfaceGetBytesPerRowOfPlane(s.get(), 0), 4032u);
  EXPECT_EQ(IOSurfaceGetBaseAddressOfPlane(s.get(), 0), IOSurfaceGetBaseAddress(s.get()));
  EXPECT_EQ(IOSurfaceGetBaseAddressOfPlane(s.get(), 1), nullptr);
  EXPECT_EQ(IOSurfaceGetWidthOfPlane(s.get(), 1), 0u);
  // The whole allocation is writable.
  std::memset(IOSurfaceGetBaseAddress(s.get()), 0xAB, IOSurfaceGetAllocSize(s.get()));
  EXPECT_EQ(IOSurfaceAlignProperty(kIOSurfaceBytesPerRow, 4004), 4032u);
}

TEST(IOSurfaceGeometry, ExplicitRowLengthAndElementSizes) {
  Props p;
  p.Set(kIOSurfaceWidth, 640).Set(kIOSurfaceHeight, 2).Set(kIOSurfaceBytesPerElement, 4)
      .Set(kIOSurfaceBytesPerRow, 2600).Set(kIOSurfacePixelFormat, kBGRA);
  Ref<IOSurfaceRef> s(IOSurfaceCreate(p.get()));
  ASSERT_TRUE(s);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(s.get()), 2600u);

  auto yuv = Make(101, 2, k2vuy);  // two pixels per 4-byte element
  ASSERT_TRUE(yuv);
  EXPECT_EQ(IOSurfaceGetElementWidth(yuv.get()), 2u);
  EXPECT_EQ(IOSurfaceGetBytesPerElement(yuv.get()), 4u);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(yuv.get()), 256u);  // 51 elements * 4 = 204, rounded up to 64
}

struct PlaneExpect {
  size_t width, height, bytes_per_element, bytes_per_row;
};

TEST(IOSurfaceGeometry, BiplanarFormatsDerivePlanes) {
  struct Case {
    OSType format;
    uint32_t w, h;
    PlaneExpect y, c;
  };
  const Case cases[] = {
      {k420v, 1920, 1080, {1920, 1080, 1, 1920}, {960, 540, 2, 1920}},
      {FourCC("420f"), 1921, 1081, {1921, 1081, 1, 1984}, {961, 541, 2, 1984}},
      {kx420, 1280, 720, {1280, 720, 2, 2560}, {640, 360, 4, 2560}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    auto s = Make(c.w, c.h, c.format);
    ASSERT_TRUE(s);
    ASSERT_EQ(IOSurfaceGetPlaneCount(s.get()), 2u);
    const PlaneExpect* planes[] = {&c.y, &c.c};
    uintptr_t previous_end = reinterpret_cast<uintptr_t>(IOSurfaceGetBaseAddress(s.get()));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(IOSurfaceGetWidthOfPlane(s.get(), i), planes[i]->width);
      EXPECT_EQ(IOSurfaceGetHeightOfPlane(s.get(), i), planes[i]->height);
      EXPECT_EQ(IOSurfaceGetBytesPerElementOfPlane(s.get(), i), planes[i]->bytes_per_element);
      EXPECT_EQ(IOSurfaceGetBytesPerRowOfPlane(s.get(), i), planes[i]->bytes_per_row);
      auto base = reinterpret_cast<uintptr_t>(IOSurfaceGetBaseAddressOfPlane(s.get(), i));
      EXPECT_GE(base, previous_end);  // planes do not overlap
      EXPECT_EQ(base % 64, 0u);
      previous_end = base + planes[i]->bytes_per_row * planes[i]->height;
    }
    uintptr_t end = reinterpret_cast<uintptr_t>(IOSurfaceGetBaseAddress(s.get())) + IOSurfaceGetAllocSize(s.get());
    EXPECT_LE(previous_end, end);
    std::memset(IOSurfaceGetBaseAddressOfPlane(s.get(), 1), 0x80, c.c.bytes_per_row * c.c.height);
  }
}

TEST(IOSurfaceGeometry, ExplicitPlaneInfoIsHonoured) {
  Props y, c;
  y.Set(kIOSurfacePlaneWidth, 64).Set(kIOSurfacePlaneHeight, 32).Set(kIOSurfacePlaneBytesPerElement, 1)
      .Set(kIOSurfacePlaneBytesPerRow, 128).Set(kIOSurfacePlaneOffset, 0).Set(kIOSurfacePlaneSize, 128 * 32);
  c.Set(kIOSurfacePlaneWidth, 32).Set(kIOSurfacePlaneHeight, 16).Set(kIOSurfacePlaneBytesPerElement, 2)
      .Set(kIOSurfacePlaneBytesPerRow, 128).Set(kIOSurfacePlaneOffset, 8192).Set(kIOSurfacePlaneSize, 128 * 16);
  const void* planes[] = {y.get(), c.get()};
  Ref<CFArrayRef> info(CFArrayCreate(nullptr, planes, 2, &kCFTypeArrayCallBacks));
  Props p;
  p.Set(kIOSurfaceWidth, 64).Set(kIOSurfaceHeight, 32).Set(kIOSurfacePixelFormat, k420v)
      .SetValue(kIOSurfacePlaneInfo, info.get());
  Ref<IOSurfaceRef> s(IOSurfaceCreate(p.get()));
  ASSERT_TRUE(s);
  EXPECT_EQ(IOSurfaceGetBytesPerRowOfPlane(s.get(), 0), 128u);
  EXPECT_EQ(static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s.get(), 1)) -
                static_cast<uint8_t*>(IOSurfaceGetBaseAddress(s.get())),
            8192);
  EXPECT_GE(IOSurfaceGetAllocSize(s.get()), 8192u + 128 * 16);
}

TEST(IOSurfaceGeometry, InconsistentPropertiesAreRefused) {
  Ref<CFStringRef> text(CFStringCreateWithCString(nullptr, "1920", kCFStringEncodingUTF8));
  Props bad_plane;
  bad_plane.Set(kIOSurfacePlaneWidth, 64).Set(kIOSurfacePlaneHeight, 64).Set(kIOSurfacePlaneBytesPerElement, 1)
      .Set(kIOSurfacePlaneOffset, 1 << 20);
  const void* planes[] = {bad_plane.get()};
  Ref<CFArrayRef> info(CFArrayCreate(nullptr, planes, 1, &kCFTypeArrayCallBacks));
  const std::vector<std::pair<const char*, std::function<void(Props&)>>> cases = {
      {"no width", [](Props& p) { p.Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, kBGRA); }},
      {"zero height", [](Props& p) { p.Set(kIOSurfaceWidth, 8).Set(kIOSurfaceHeight, 0).Set(kIOSurfacePixelFormat, kBGRA); }},
      {"too wide", [](Props& p) { p.Set(kIOSurfaceWidth, 1 << 20).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, kBGRA); }},
      {"negative", [](Props& p) { p.Set(kIOSurfaceWidth, -8).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, kBGRA); }},
      {"unknown format, no element size",
       [](Props& p) { p.Set(kIOSurfaceWidth, 8).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, FourCC("zzzz")); }},
      {"rows too short",
       [](Props& p) {
         p.Set(kIOSurfaceWidth, 8).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, kBGRA).Set(kIOSurfaceBytesPerRow, 31);
       }},
      {"allocation too small",
       [](Props& p) {
         p.Set(kIOSurfaceWidth, 64).Set(kIOSurfaceHeight, 64).Set(kIOSurfacePixelFormat, kBGRA).Set(kIOSurfaceAllocSize, 4096);
       }},
      {"width not a number",
       [&](Props& p) { p.SetValue(kIOSurfaceWidth, text.get()).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, kBGRA); }},
      {"plane outside the allocation",
       [&](Props& p) {
         p.Set(kIOSurfaceWidth, 64).Set(kIOSurfaceHeight, 64).Set(kIOSurfaceAllocSize, 8192)
             .SetValue(kIOSurfacePlaneInfo, info.get());
       }},
  };
  size_t live = qrb_iosurface_live_count();
  for (const auto& [name, fill] : cases) {
    Props p;
    fill(p);
    EXPECT_EQ(IOSurfaceCreate(p.get()), nullptr) << name;
  }
  EXPECT_EQ(IOSurfaceCreate(nullptr), nullptr);
  EXPECT_EQ(qrb_iosurface_live_count(), live);

  // An unknown format is fine when the element size is given.
  Props ok;
  ok.Set(kIOSurfaceWidth, 8).Set(kIOSurfaceHeight, 8).Set(kIOSurfacePixelFormat, FourCC("zzzz")).Set(kIOSurfaceBytesPerElement, 2);
  Ref<IOSurfaceRef> s(IOSurfaceCreate(ok.get()));
  EXPECT_TRUE(s);
}

TEST(IOSurfaceLifetime, CFReferencesLookupAndLiveTable) {
  size_t live = qrb_iosurface_live_count();
  IOSurfaceRef s = Make(16, 16, kBGRA).release();
  ASSERT_TRUE(s);
  EXPECT_EQ(CFGetTypeID(s), IOSurfaceGetTypeID());
  EXPECT_EQ(CFGetRetainCount(s), 1);
  EXPECT_EQ(qrb_iosurface_live_count(), live + 1);
  IOSurfaceID id = IOSurfaceGetID(s);
  EXPECT_NE(id, 0u);

  IOSurfaceRef found = IOSurfaceLookup(id);
  EXPECT_EQ(found, s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(found);

  EXPECT_TRUE(qrb_iosurface_is_live(s));
  CFRelease(s);
  EXPECT_EQ(IOSurfaceLookup(id), nullptr);
  EXPECT_FALSE(qrb_iosurface_is_live(s));
  EXPECT_EQ(qrb_iosurface_retain_if_live(s), nullptr);
  EXPECT_EQ(qrb_iosurface_live_count(), live);
}

TEST(IOSurfaceLifetime, IdsAreDistinct) {
  std::vector<Ref<IOSurfaceRef>> surfaces;
  std::vector<IOSurfaceID> ids;
  for (int i = 0; i < 20; ++i) {
    surfaces.push_back(Make(4, 4, kBGRA));
    ids.push_back(IOSurfaceGetID(surfaces.back().get()));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(IOSurfaceLifetime, LiveCheckRefusesOtherPointers) {
  int on_stack = 0;
  Ref<CFStringRef> not_a_surface(CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
  EXPECT_FALSE(qrb_iosurface_is_live(&on_stack));
  EXPECT_FALSE(qrb_iosurface_is_live(not_a_surface.get()));
  EXPECT_FALSE(qrb_iosurface_is_live(nullptr));
  auto s = Make(8, 8, kBGRA);
  EXPECT_FALSE(qrb_iosurface_is_live(static_cast<const char*>(static_cast<const void*>(s.get())) + 8));
  IOSurfaceRef held = qrb_iosurface_retain_if_live(s.get());
  EXPECT_EQ(held, s.get());
  EXPECT_EQ(CFGetRetainCount(s.get()), 2);
  CFRelease(held);
}

TEST(IOSurfaceLifetime, LookupRacingTheLastReleaseNeverResurrects) {
  for (int round = 0; round < 50; ++round) {
    IOSurfaceRef s = Make(4, 4, kBGRA).release();
    IOSurfaceID id = IOSurfaceGetID(s);
    std::atomic<bool> go{false};
    std::thread looker([&] {
      while (!go) {
      }
      for (int i = 0; i < 200; ++i) {
        if (IOSurfaceRef found = IOSurfaceLookup(id)) {
          EXPECT_EQ(IOSurfaceGetID(found), id);
          CFRelease(found);
        }
      }
    });
    go = true;
    CFRelease(s);
    looker.join();
    EXPECT_EQ(IOSurfaceLookup(id), nullptr);
  }
}

TEST(IOSurfaceLocking, SeedChangesOnlyAfterWriting) {
  auto s = Make(8, 8, kBGRA);
  uint32_t seed0 = 0, seed = 0;
  ASSERT_EQ(IOSurfaceLock(s.get(), kIOSurfaceLockReadOnly, &seed0), kIOReturnSuccess);
  ASSERT_EQ(IOSurfaceUnlock(s.get(), kIOSurfaceLockReadOnly, &seed), kIOReturnSuccess);
  EXPECT_EQ(seed, seed0);
  EXPECT_EQ(IOSurfaceGetSeed(s.get()), seed0);

  ASSERT_EQ(IOSurfaceLock(s.get(), 0, &seed), kIOReturnSuccess);
  EXPECT_EQ(seed, seed0);
  ASSERT_EQ(IOSurfaceUnlock(s.get(), 0, &seed), kIOReturnSuccess);
  EXPECT_NE(seed, seed0);
  EXPECT_EQ(IOSurfaceGetSeed(s.get()), seed);

  ASSERT_EQ(IOSurfaceLock(s.get(), kIOSurfaceLockAvoidSync, nullptr), kIOReturnSuccess);
  EXPECT_EQ(IOSurfaceUnlock(s.get(), kIOSurfaceLockReadOnly, nullptr), kIOReturnBadArgument);  // not that lock
  EXPECT_EQ(IOSurfaceUnlock(s.get(), kIOSurfaceLockAvoidSync, nullptr), kIOReturnSuccess);
  EXPECT_EQ(IOSurfaceUnlock(s.get(), 0, nullptr), kIOReturnBadArgument);  // nothing held
  EXPECT_EQ(IOSurfaceLock(nullptr, 0, nullptr), kIOReturnBadArgument);
}

TEST(IOSurfaceUse, UseCountsAndValues) {
  auto s = Make(8, 8, kBGRA);
  EXPECT_FALSE(IOSurfaceIsInUse(s.get()));
  IOSurfaceIncrementUseCount(s.get());
  IOSurfaceIncrementUseCount(s.get());
  EXPECT_EQ(IOSurfaceGetUseCount(s.get()), 2);
  EXPECT_TRUE(IOSurfaceIsInUse(s.get()));
  IOSurfaceDecrementUseCount(s.get());
  IOSurfaceDecrementUseCount(s.get());
  IOSurfaceDecrementUseCount(s.get());  // unbalanced: stays at zero
  EXPECT_EQ(IOSurfaceGetUseCount(s.get()), 0);
  IOSurfaceIncrementUseCount(s.get());
  EXPECT_TRUE(IOSurfaceIsInUse(s.get()));

  IOSurfaceSetValue(s.get(), CFSTR("role"), CFSTR("program"));
  Ref<CFTypeRef> v(IOSurfaceCopyValue(s.get(), CFSTR("role")));
  EXPECT_TRUE(CFEqual(v.get(), CFSTR("program")));
  Ref<CFDictionaryRef> all(IOSurfaceCopyAllValues(s.get()));
  EXPECT_EQ(CFDictionaryGetCount(all.get()), 1);
  IOSurfaceRemoveValue(s.get(), CFSTR("role"));
  EXPECT_EQ(IOSurfaceCopyValue(s.get(), CFSTR("role")), nullptr);
}

TEST(IOSurfaceFailures, InjectedCreateFailures) {
  qrb_sim_iosurface_fail_next_creates(2);
  EXPECT_FALSE(Make(8, 8, kBGRA));
  EXPECT_FALSE(Make(8, 8, kBGRA));
  EXPECT_TRUE(Make(8, 8, kBGRA));
}

TEST(IOSurfaceDescriptor, ImportInThisProcessIsTheSameSurface) {
  auto s = Make(32, 8, k420v);
  qrb_iosurface_descriptor d{};
  int fd = qrb_iosurface_export(s.get(), &d);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(d.id, IOSurfaceGetID(s.get()));
  EXPECT_EQ(d.plane_count, 2u);
  EXPECT_EQ(d.planes[1].bytes_per_element, 2u);
  IOSurfaceRef again = qrb_iosurface_import(fd, &d);
  EXPECT_EQ(again, s.get());
  CFRelease(again);

  // Another surface's memory under this id is refused.
  auto other = Make(32, 8, k420v);
  qrb_iosurface_descriptor od{};
  int other_fd = qrb_iosurface_export(other.get(), &od);
  EXPECT_EQ(qrb_iosurface_import(other_fd, &d), nullptr);
  close(fd);
  close(other_fd);
  EXPECT_EQ(qrb_iosurface_export(nullptr, &d), -1);
}

TEST(IOSurfaceDescriptor, ImportChecksGeometryAgainstTheMemory) {
  IOSurfaceRef s = Make(64, 64, kBGRA).release();
  qrb_iosurface_descriptor good{};
  int fd = qrb_iosurface_export(s, &good);
  ASSERT_GE(fd, 0);
  CFRelease(s);  // the id is no longer alive here: import must map the memory

  std::vector<std::pair<const char*, std::function<void(qrb_iosurface_descriptor&)>>> cases = {
      {"larger than the memory", [](auto& d) { d.alloc_size *= 2; }},
      {"rows past the allocation", [](auto& d) { d.height *= 4; }},
      {"rows shorter than the width", [](auto& d) { d.bytes_per_row = 16; }},
      {"other id", [](auto& d) { d.id += 1000000; }},
      {"too many planes", [](auto& d) { d.plane_count = 9; }},
  };
  for (auto& [name, spoil] : cases) {
    qrb_iosurface_descriptor d = good;
    spoil(d);
    EXPECT_EQ(qrb_iosurface_import(fd, &d), nullptr) << name;
  }
  Ref<IOSurfaceRef> imported(qrb_iosurface_import(fd, &good));
  ASSERT_TRUE(imported);
  EXPECT_EQ(IOSurfaceGetID(imported.get()), good.id);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(imported.get()), good.bytes_per_row);
  Ref<IOSurfaceRef> looked_up(IOSurfaceLookup(good.id));
  EXPECT_EQ(looked_up.get(), imported.get());
  close(fd);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(qrb_iosurface_import(pipe_fds[0], &good), nullptr);  // not surface memory
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
