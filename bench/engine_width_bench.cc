// Display width throughput on mixed ASCII, CJK and emoji text: term_disp_width
// on UTF-8 against glibc's wcswidth on the same text as wide characters.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <chrono>
#include <string>
#include <vector>

#include "misc/codepoint_width.h"

int main()
{
    if (!setlocale(LC_CTYPE, "C.UTF-8")) {
        fprintf(stderr, "C.UTF-8 locale missing\n");
        return 1;
    }
    // One line of ASCII, CJK, emoji with modifiers and sequences, accents.
    const std::string line =
        "Scene 12 - take 3: \xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\x8b\xe3\x81\xaa "
        "\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb caf\xc3\xa9 \xed\x95\x9c\xea\xb8\x80 "
        "\xe2\x9d\xa4\xef\xb8\x8f ok ";
    std::string text;
    while (text.size() < (1 << 16))
        text += line;
    std::vector<wchar_t> wide(text.size() + 1);
    size_t wlen = mbstowcs(wide.data(), text.c_str(), wide.size());
    if (wlen == (size_t)-1)
        return 1;

    const int rounds = 200;
    long sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        sink += term_disp_width(bstr_from(text.data(), text.size()), 1 << 30, nullptr);
    double t_ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        sink += wcswidth(wide.data(), wlen);
    double t_glibc = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    double mb = (double)text.size() * rounds / 1e6;
    if (sink == 42)
        printf("%ld\n", sink);
    printf("term_disp_width: %.0f MB/s, wcswidth: %.0f MB/s (of the same UTF-8 text), "
           "ratio %.2f\n", mb / t_ours, mb / t_glibc, t_glibc / t_ours);
    return 0;
}
