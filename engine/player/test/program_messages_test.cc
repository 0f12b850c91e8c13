// What the qov program says when it cannot play: each failure's own message
// followed by a line naming the value at fault, and no noise from probing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

TEST(ProgramMessages, FailuresNameWhatIsAtFault)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    std::string empty = dir.path + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    // Bytes no demuxer takes, with a zero byte in the first line.
    std::string binary = dir.path + "/noise.bin";
    std::string bytes = "\x01\x02\x03";
    bytes += std::string(1, '\0') + std::string(3000, '\x7f');
    write_file(binary, bytes);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // in this order
    } cases[] = {
        {{empty}, 2, {"Failed to recognize file format.\n", "The directory " + empty + " holds nothing to play.\n"}},
        {{binary}, 2, {"Failed to recognize file format.\n"}},
        {{file, "--o=" + dir.path + "/out.qqq"},
         1,
         {"format not found\n", "No output format goes with the file name extension 'qqq' of '" + dir.path +
                                    "/out.qqq'.\n"}},
        {{file, "--of=bogus", "--o=" + dir.path + "/out.mkv"},
         1,
         {"format not found\n", "No output format is named 'bogus'.\n"}},
        {{file, "--start=1.5", "--end=1"},
         2,
         {"The start (00:00:01.500) lies after the end (00:00:01.000): nothing to play.\n",
          "(Errors when loading file)"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--no-config", "--vo=null", "--ao=null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        qov_test::ProcessResult r = qov(args);
        std::string all = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << all;
        size_t pos = 0;
        for (const std::string &line : c.lines) {
            size_t at = all.find(line, pos);
            EXPECT_NE(at, std::string::npos) << line << " in:\n" << all;
            pos = at == std::string::npos ? pos : at + line.size();
        }
        EXPECT_EQ(count(all, "error reading line"), 0u) << all;
    }
}

} // namespace
