// A libass set-up pinned to DejaVu Sans alone: a fonts folder holding only
// that font, provider "none", and engine text styles that name it.
#pragma once

#include <unistd.h>

#include <string>

#include "sub/osd_style.h"
#include "test/support/log_capture.h"
#include "test/support/temp_dir.h"

namespace qov_test {

inline const char *dejavu_sans_path()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

struct FontsDir {
    TempDir dir{"qov-fonts"};
    FontsDir() { (void)!symlink(dejavu_sans_path(), (dir / "DejaVuSans.ttf").c_str()); }
};

// The OSD style defaults with DejaVu Sans from the fonts folder.
inline osd_style_opts pinned_style(const FontsDir &fonts)
{
    osd_style_opts o = *(const osd_style_opts *)osd_style_conf.defaults;
    o.font = (char *)"DejaVu Sans";
    o.font_provider = 1; // none
    o.fonts_dir = (char *)fonts.dir.path.c_str();
    return o;
}

} // namespace qov_test
