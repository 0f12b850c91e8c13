// The layer's pixel-format search: attribute lists tried from the fullest
// down, first with the core profile, then the legacy one.
#include "osdep/mac/gl_layer.h"

#include <stdlib.h>

#include <map>
#include <vector>

#include "common/msg.h"

namespace {

using List = std::vector<int>;

const int glVersions[] = {kCGLOGLPVersion_3_2_Core, kCGLOGLPVersion_Legacy};
const List glFormatBase = {kCGLPFAOpenGLProfile, kCGLPFAAccelerated, kCGLPFADoubleBuffer};
const List glFormatSoftwareBase = {kCGLPFAOpenGLProfile, kCGLPFARendererID, kCGLRendererGenericFloatID,
                                   kCGLPFADoubleBuffer};
const List glFormatOptional[] = {{kCGLPFABackingStore}, {kCGLPFAAllowOfflineRenderers}};
const List glFormat10Bit = {kCGLPFAColorSize, 64, kCGLPFAColorFloat};
const List glFormatAutoGPU = {kCGLPFASupportsAutomaticGraphicsSwitching};

const std::map<int, const char *> attributeLookUp = {
    {kCGLOGLPVersion_3_2_Core, "kCGLOGLPVersion_3_2_Core"},
    {kCGLOGLPVersion_Legacy, "kCGLOGLPVersion_Legacy"},
    {kCGLPFAOpenGLProfile, "kCGLPFAOpenGLProfile"},
    {kCGLRendererGenericFloatID, "kCGLRendererGenericFloatID"},
    {kCGLPFARendererID, "kCGLPFARendererID"},
    {kCGLPFAAccelerated, "kCGLPFAAccelerated"},
    {kCGLPFADoubleBuffer, "kCGLPFADoubleBuffer"},
    {kCGLPFABackingStore, "kCGLPFABackingStore"},
    {kCGLPFAColorSize, "kCGLPFAColorSize"},
    {kCGLPFAColorFloat, "kCGLPFAColorFloat"},
    {kCGLPFAAllowOfflineRenderers, "kCGLPFAAllowOfflineRenderers"},
    {kCGLPFASupportsAutomaticGraphicsSwitching, "kCGLPFASupportsAutomaticGraphicsSwitching"},
};

std::vector<List> candidates(const standalone_mac_opts &opts, bool software, int version)
{
    List base = software ? glFormatSoftwareBase : glFormatBase;
    base.insert(base.begin() + 1, version);
    std::vector<List> lists = {base};
    if (opts.ten_bit_context)
        lists.push_back(glFormat10Bit);
    lists.push_back(glFormatOptional[0]);
    lists.push_back(glFormatOptional[1]);
    if (!opts.force_dedicated_gpu)
        lists.push_back(glFormatAutoGPU);
    return lists;
}

List joined(const std::vector<List> &lists)
{
    List out;
    for (const List &l : lists)
        out.insert(out.end(), l.begin(), l.end());
    out.push_back(kCGLPFATerminator);
    return out;
}

} // namespace

std::string GLLayer::describeAttributes(const std::vector<int> &attributes)
{
    std::string out;
    for (int a : attributes) {
        if (!out.empty())
            out += ", ";
        auto it = attributeLookUp.find(a);
        out += it != attributeLookUp.end() ? it->second : std::to_string(a);
    }
    return out;
}

GLLayer::PixelFormat GLLayer::findPixelFormat(const standalone_mac_opts &opts, qv_log *log, bool software)
{
    CGLPixelFormatObj pix = nullptr;
    CGLError err = kCGLNoError;
    for (int version : glVersions) {
        std::vector<List> lists = candidates(opts, software, version);
        for (int index = int(lists.size()) - 1; index >= 0; index--) {
            List attributes = joined(lists);
            GLint npix = 0;
            err = CGLChoosePixelFormat(reinterpret_cast<const CGLPixelFormatAttribute *>(attributes.data()), &pix,
                                       &npix);
            if (err == kCGLBadAttribute || err == kCGLBadPixelFormat || !pix) {
                lists.erase(lists.begin() + index);
                continue;
            }
            QV_VERBOSE(log, "Created CGL pixel format with attributes: %s\n", describeAttributes(attributes).c_str());
            bool ten_bit = false;
            for (const List &l : lists)
                ten_bit = ten_bit || l == glFormat10Bit;
            return {pix, ten_bit ? 16 : 8, err};
        }
    }
    QV_WARN(log, "Couldn't create a %s CGL pixel format: %s (%d)\n", software ? "software" : "hardware accelerated",
            CGLErrorString(err), int(err));
    if (!software && opts.sw_renderer == -1)
        QV_WARN(log, "Falling back to software renderer\n");
    return {pix, 8, err};
}

GLLayer::PixelFormat GLLayer::createPixelFormat(const standalone_mac_opts &opts, qv_log *log)
{
    PixelFormat found = {nullptr, 8, kCGLNoError};
    if (opts.sw_renderer == 1) {
        found = findPixelFormat(opts, log, true);
    } else {
        found = findPixelFormat(opts, log, false);
        if ((!found.format || found.error != kCGLNoError) && opts.sw_renderer == -1)
            found = findPixelFormat(opts, log, true);
    }
    if (!found.format || found.error != kCGLNoError) {
        QV_ERR(log, "Couldn't create any CGL pixel format\n");
        exit(1);
    }
    return found;
}
