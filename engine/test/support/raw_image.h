// Images to and from tightly packed raw bytes, plane after plane (the layout
// of ffmpeg's rawvideo).
#pragma once

#include <string.h>

#include <string>

#include "video/image.h"

namespace qov_test {

inline void image_from_raw(qv_image *img, const char *p)
{
    for (int pl = 0; pl < img->num_planes; pl++) {
        int bytes = qv_image_plane_bytes(img, pl, 0, img->w);
        for (int y = 0; y < qv_image_plane_h(img, pl); y++, p += bytes)
            memcpy(img->planes[pl] + (ptrdiff_t)y * img->stride[pl], p, bytes);
    }
}

inline std::string image_raw(const qv_image *img)
{
    std::string s;
    for (int pl = 0; pl < img->num_planes; pl++) {
        int bytes = qv_image_plane_bytes(img, pl, 0, img->w);
        for (int y = 0; y < qv_image_plane_h(img, pl); y++)
            s.append((const char *)img->planes[pl] + (ptrdiff_t)y * img->stride[pl], bytes);
    }
    return s;
}

}  // namespace qov_test
