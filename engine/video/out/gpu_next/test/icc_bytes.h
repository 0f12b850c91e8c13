// A small ICC display profile made in memory: RGB primaries given as XYZ
// columns (D50), one gamma curve for all channels.
#pragma once
#include <stdint.h>

#include <string>

namespace gpu_next_test {

struct Xyz {
    double x, y, z;
};

inline void put_u32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (24 - 8 * i));
}

inline void append_u32(std::string &s, uint32_t v)
{
    s.append(4, '\0');
    put_u32(s, s.size() - 4, v);
}

inline void append_fixed(std::string &s, double v)
{
    append_u32(s, (uint32_t)(int32_t)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)));
}

inline uint32_t sig(const char *four)
{
    return (uint32_t)(uint8_t)four[0] << 24 | (uint32_t)(uint8_t)four[1] << 16 | (uint32_t)(uint8_t)four[2] << 8 |
           (uint8_t)four[3];
}

// The profile's bytes: version 2.1 display class, RGB data, XYZ connection.
inline std::string icc_profile(Xyz red, Xyz green, Xyz blue, double gamma)
{
    const Xyz d50 = {0.9642, 1.0, 0.8249};
    std::string xyz[4];
    for (int i = 0; i < 4; i++) {
        const Xyz &c = i == 0 ? d50 : i == 1 ? red : i == 2 ? green : blue;
        append_u32(xyz[i], sig("XYZ "));
        append_u32(xyz[i], 0);
        append_fixed(xyz[i], c.x);
        append_fixed(xyz[i], c.y);
        append_fixed(xyz[i], c.z);
    }
    std::string curve;
    append_u32(curve, sig("curv"));
    append_u32(curve, 0);
    append_u32(curve, 1);
    curve += (char)(int)gamma;
    curve += (char)(int)((gamma - (int)gamma) * 256 + 0.5);
    curve.append(2, '\0');
    const char *names[] = {"wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
    std::string table, data;
    size_t base = 128 + 4 + 7 * 12, curve_at = 0;
    for (int i = 0; i < 7; i++) {
        const std::string &body = i < 4 ? xyz[i] : curve;
        append_u32(table, sig(names[i]));
        if (i < 4 || !curve_at) {
            if (i >= 4)
                curve_at = base + data.size();
            append_u32(table, (uint32_t)(base + data.size()));
            data += body;
        } else {
            append_u32(table, (uint32_t)curve_at); // the channels share one curve
        }
        append_u32(table, i < 4 ? 20 : 14);
    }
    std::string header(128, '\0');
    put_u32(header, 8, 0x02100000);
    put_u32(header, 12, sig("mntr"));
    put_u32(header, 16, sig("RGB "));
    put_u32(header, 20, sig("XYZ "));
    put_u32(header, 36, sig("acsp"));
    put_u32(header, 68, (uint32_t)(d50.x * 65536 + 0.5));
    put_u32(header, 72, (uint32_t)(d50.y * 65536 + 0.5));
    put_u32(header, 76, (uint32_t)(d50.z * 65536 + 0.5));
    std::string profile = header;
    append_u32(profile, 7);
    profile += table + data;
    put_u32(profile, 0, (uint32_t)profile.size());
    return profile;
}

} // namespace gpu_next_test
