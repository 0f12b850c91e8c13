// Reading a driver's bundle description, and what the audio-server host says
// when a bundle does not lead to a driver.
#include <gtest/gtest.h>
#include <sim/audio_server_host.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "qrb_test/temp_dir.h"

namespace {

const char kType[] = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
const char kFactory[] = "0F5A4C86-6E2D-4B0B-9D43-3A1C2B7E9F10";

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
  }

  // Writes a description with these entries inside the top-level dictionary.
  std::string Write(const std::string& entries, bool wrapInPlist = true) {
    path_ = dir_ + "/Info.plist";
    std::ofstream out(path_);
    if (wrapInPlist) {
      out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          << "<plist version=\"1.0\">\n<dict>\n"
          << entries << "</dict>\n</plist>\n";
    } else {
      out << entries;
    }
    return path_;
  }

  static std::string Entries(const std::string& executable, const std::string& types, const std::string& factories,
                             bool withIdentifier = true) {
    return std::string(withIdentifier ? "<key>CFBundleIdentifier</key><string>org.example.a&amp;b</string>\n" : "") +
           "<!-- a comment <dict> -->\n"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>\n"
           "<key>LSUIElement</key><true/>\n"
           "<key>CFPlugInTypes</key><dict>" + types + "</dict>\n"
           "<key>CFPlugInFactories</key><dict>" + factories + "</dict>\n";
  }
  static std::string TypeEntry(const std::string& type, const std::string& factory) {
    return "<key>" + type + "</key><array><string>" + factory + "</string></array>";
  }
  static std::string FactoryEntry(const std::string& factory, const std::string& name) {
    return "<key>" + factory + "</key><string>" + name + "</string>";
  }

  qrb_test::TempDir tmp_{"qrb-bundle"};
  std::string dir_, path_;
};

TEST_F(BundleTest, ReadsTheFactoryRegisteredForTheAudioServerType) {
  std::string lower = kFactory;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  std::string path = Write(Entries("driver.so",
                                   TypeEntry("00000000-0000-0000-0000-000000000001", "AAAAAAAA-0000-0000-0000-000000000000") +
                                       TypeEntry("443abab8-e7b3-491a-b985-beb9187030db", lower),
                                   FactoryEntry("AAAAAAAA-0000-0000-0000-000000000000", "Other_Create") +
                                       FactoryEntry(kFactory, "Driver_Create")));
  sim::AudioDriverBundle bundle = sim::ReadAudioDriverBundle(path);
  EXPECT_EQ(bundle.identifier, "org.example.a&b");
  EXPECT_EQ(bundle.executablePath, dir_ + "/driver.so");
  EXPECT_EQ(bundle.factoryUUID, kFactory);
  EXPECT_EQ(bundle.factoryName, "Driver_Create");
  EXPECT_EQ(sim::AudioUUIDString(kAudioServerPlugInTypeUUID), kType);
}

TEST_F(BundleTest, DescriptionsThatNameNoDriverAreRefusedWithTheReason) {
  const std::string good = Entries("driver.so", TypeEntry(kType, kFactory), FactoryEntry(kFactory, "Driver_Create"));
  struct Case {
    const char* name;
    std::string content;
    bool wrap;
    const char* reason;
  } cases[] = {
      {"not a property list", "<html></html>", false, "not a property list"},
      {"unterminated", "<plist><dict><key>CFBundleIdentifier</key><string>x", false, "missing </string>"},
      {"unknown element", "<key>CFBundleIdentifier</key><data>AA==</data>" + good, true, "unsupported element <data>"},
      {"no identifier", Entries("driver.so", TypeEntry(kType, kFactory), FactoryEntry(kFactory, "F"), false), true,
       "CFBundleIdentifier"},
      {"executable elsewhere", Entries("../driver.so", TypeEntry(kType, kFactory), FactoryEntry(kFactory, "F")), true,
       "beside the description"},
      {"other type only", Entries("driver.so", TypeEntry(kFactory, kFactory), FactoryEntry(kFactory, "F")), true,
       "no factory registered for the audio-server plug-in type"},
      {"factory without function", Entries("driver.so", TypeEntry(kType, kFactory), ""), true,
       "names no function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.content, c.wrap);
    try {
      sim::ReadAudioDriverBundle(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(sim::ReadAudioDriverBundle(dir_ + "/missing.plist"), std::runtime_error);
}

TEST_F(BundleTest, HostRefusesAMissingModuleOrFactory) {
  // A module that does not exist.
  std::string path = Write(Entries("absent.so", TypeEntry(kType, kFactory), FactoryEntry(kFactory, "Driver_Create")));
  EXPECT_THROW(sim::AudioServerDriverHost host(path), std::runtime_error);

  // A real module without the named factory: the platform library itself.
  std::string library = std::string(QRB_OUT_DIR) + "/lib/libqrb_platform.so";
  std::string link = dir_ + "/libqrb_platform.so";
  ASSERT_EQ(symlink(library.c_str(), link.c_str()), 0);
  path = Write(Entries("libqrb_platform.so", TypeEntry(kType, kFactory), FactoryEntry(kFactory, "No_Such_Factory")));
  try {
    sim::AudioServerDriverHost host(path);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no factory No_Such_Factory"), std::string::npos) << error.what();
  }
  unlink(link.c_str());
}

}  // namespace
