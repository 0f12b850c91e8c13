// Writes the application icon as a C++ source: an ICNS file of ten images,
// 16 and 32 pixels in raw ARGB form and PNG images of 32, 64, 128, 256
// (twice), 512 (twice) and 1024 pixels. The picture is a disc with a play
// triangle, drawn at each size.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

void putTag(Bytes &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// RGBA pixels of the picture at a size, top row first.
Bytes draw(int size)
{
    Bytes px(size_t(size) * size * 4);
    double c = size / 2.0, r = size * 0.45;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            double dx = x + 0.5 - c, dy = y + 0.5 - c;
            bool disc = dx * dx + dy * dy <= r * r;
            bool triangle = dx > -r * 0.35 && dx < r * 0.5 && fabs(dy) < (r * 0.5 - dx) * 0.62;
            uint8_t *p = &px[(size_t(y) * size + x) * 4];
            p[0] = triangle ? 255 : 30;
            p[1] = triangle ? 255 : uint8_t(60 + 120 * y / size);
            p[2] = triangle ? 255 : 200;
            p[3] = disc ? 255 : 0;
        }
    }
    return px;
}

void chunk(Bytes &png, const char *type, const Bytes &data)
{
    put32(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

Bytes png(int size)
{
    Bytes px = draw(size), raw;
    for (int y = 0; y < size; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), px.begin() + size_t(y) * size * 4, px.begin() + size_t(y + 1) * size * 4);
    }
    uLongf len = compressBound(uLong(raw.size()));
    Bytes z(len);
    compress2(z.data(), &len, raw.data(), uLong(raw.size()), 9);
    z.resize(len);
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ihdr;
    put32(ihdr, uint32_t(size));
    put32(ihdr, uint32_t(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// "ARGB" and the four planes, each in literal runs of at most 128 bytes.
Bytes argb(int size)
{
    Bytes px = draw(size), out = {'A', 'R', 'G', 'B'};
    for (int channel : {3, 0, 1, 2}) {
        Bytes plane;
        for (size_t i = 0; i < px.size(); i += 4)
            plane.push_back(px[i + channel]);
        for (size_t i = 0; i < plane.size(); i += 128) {
            size_t n = std::min<size_t>(128, plane.size() - i);
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), plane.begin() + i, plane.begin() + i + n);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_app_icon OUTPUT.cc\n");
        return 2;
    }
    struct Entry {
        const char *tag;
        int size;
        bool isPng;
    } entries[] = {{"ic04", 16, false}, {"ic05", 32, false}, {"icp5", 32, true},  {"icp6", 64, true},
                   {"ic07", 128, true}, {"ic08", 256, true},  {"ic13", 256, true}, {"ic09", 512, true},
                   {"ic14", 512, true}, {"ic10", 1024, true}};
    Bytes body;
    for (const Entry &e : entries) {
        Bytes data = e.isPng ? png(e.size) : argb(e.size);
        putTag(body, e.tag);
        put32(body, uint32_t(data.size() + 8));
        body.insert(body.end(), data.begin(), data.end());
    }
    Bytes icns;
    putTag(icns, "icns");
    put32(icns, uint32_t(body.size() + 8));
    icns.insert(icns.end(), body.begin(), body.end());

    FILE *f = fopen(argv[1], "w");
    if (!f)
        return 1;
    fprintf(f, "// Made at build time by make_app_icon.\n#include \"osdep/mac/app_icon.h\"\n\n");
    fprintf(f, "const unsigned char qv_app_icon[] = {");
    for (size_t i = 0; i < icns.size(); i++)
        fprintf(f, "%s%u,", i % 24 ? "" : "\n", icns[i]);
    fprintf(f, "\n};\nconst size_t qv_app_icon_length = %zu;\n", icns.size());
    return fclose(f) == 0 ? 0 : 1;
}
