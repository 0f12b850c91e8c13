// Screen naming, the web address test and names for log messages.
#include "osdep/mac/mac_extensions.h"

#include <AppKit/NSWindow.hpp>
#include <CoreGraphics/CGDirectDisplay.h>

#include <regex>

namespace qv_mac {

uint32_t displayID(const NS::Screen *screen)
{
    std::optional<uint32_t> n = screen ? screen->screenNumber() : std::nullopt;
    return n.value_or(0);
}

std::string serialNumber(const NS::Screen *screen) { return std::to_string(CGDisplaySerialNumber(displayID(screen))); }

std::string screenName(const std::string &localizedName)
{
    static const std::regex suffix(R"( \(\d+\)$)", std::regex::icase);
    return std::regex_replace(localizedName, suffix, "");
}

std::string uniqueScreenName(const std::string &localizedName, uint32_t serial)
{
    return screenName(localizedName) + " (" + std::to_string(serial) + ")";
}

std::string name(const NS::Screen *screen) { return screen ? screenName(screen->localizedName()) : ""; }

std::string uniqueName(const NS::Screen *screen)
{
    return name(screen) + " (" + serialNumber(screen) + ")";
}

bool isUrl(const std::string &text)
{
    static const std::regex url(R"(^(https?|ftp)://[^\s/$.?#].[^\s]*$)", std::regex::icase);
    return std::regex_search(text, url);
}

std::string pixelFormatName(uint64_t format)
{
    switch (format) {
    case 80: return "bgra8Unorm";
    case 81: return "bgra8Unorm_srgb";
    case 90: return "rgb10a2Unorm";
    case 94: return "bgr10a2Unorm";
    case 115: return "rgba16Float";
    case 552: return "bgra10_xr";
    case 553: return "bgra10_xr_srgb";
    case 554: return "bgr10_xr";
    case 555: return "bgr10_xr_srgb";
    default: return "raw pixel format " + std::to_string(format);
    }
}

namespace {

std::string removeAll(std::string text, const std::string &what)
{
    for (size_t pos; (pos = text.find(what)) != std::string::npos;)
        text.erase(pos, what.size());
    return text;
}

}  // namespace

// The name without "kCGColorSpace", then the pieces inside the last
// parentheses of the description that are not colour-space names.
std::string colorSpaceLongName(const std::string &description, const std::string &name)
{
    if (name.empty())
        return description;
    static const std::regex inner(R"(.*\((.*)\))", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(description, m, inner))
        return description;
    std::string captured = m[1].str(), kept;
    for (size_t start = 0; start <= captured.size();) {
        size_t end = captured.find("; ", start);
        std::string piece = captured.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.rfind("kCGColorSpace", 0) != 0)
            kept += (kept.empty() ? "" : ", ") + piece;
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return removeAll(name, "kCGColorSpace") + " (" + kept + ")";
}

}  // namespace qv_mac
