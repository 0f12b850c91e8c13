// Helpers for tests of the libavformat-backed demuxers on files made with
// the ffmpeg tool: shell commands, ffprobe's packet lists, and a demuxer
// environment that opens a file by URL and reads every packet.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "demux/test/demux_env.h"
#include "misc/json.h"
#include "misc/node.h"
#include "test/support/process.h"

namespace qov_test {

// The standard output of a shell command line.
inline std::string run(const std::string &cmd)
{
    return qov_test::run_process({"/bin/sh", "-c", cmd}).out;
}

struct LavfPkt {
    int stream;
    double pts;
    int size;
    bool key;
};

inline int node_int(qov_node *n)
{
    return n->format == QOV_FORMAT_DOUBLE ? (int)n->u.double_ : (int)n->u.int64;
}

// ffprobe's packets of the file, per stream index.
inline std::map<int, std::vector<LavfPkt>> ffprobe_packets(const std::string &file)
{
    std::string text = run("ffprobe -v error -show_packets -of json '" + file + "'");
    std::map<int, std::vector<LavfPkt>> res;
    qov_node root;
    char *src = text.data();
    void *ctx = ta_xnew(nullptr, char);
    if (json_parse(ctx, &root, &src, 10) < 0) {
        ta_free(ctx);
        return res;
    }
    qov_node *list = node_map_get(&root, "packets");
    for (int n = 0; list && n < list->u.list->num; n++) {
        qov_node *p = &list->u.list->values[n];
        qov_node *pts = node_map_get(p, "pts_time");
        LavfPkt pkt = {
            .stream = node_int(node_map_get(p, "stream_index")),
            .pts = pts ? atof(pts->u.string) : QV_NOPTS_VALUE,
            .size = atoi(node_map_get(p, "size")->u.string),
            .key = node_map_get(p, "flags")->u.string[0] == 'K',
        };
        res[pkt.stream].push_back(pkt);
    }
    ta_free(ctx);
    return res;
}

struct LavfEnv : DemuxEnv {
    // Opens by probing, or with the named demuxer ("+name" forces it).
    demuxer *open_file(const std::string &file, const char *force = nullptr)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        params.force_format = (char *)force;
        d = demux_open_url(file.c_str(), &params, nullptr, global);
        for (int n = 0; d && n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
        return d;
    }
    // Every packet to the end, per libavformat stream index.
    std::map<int, std::vector<LavfPkt>> read_all()
    {
        std::map<int, std::vector<LavfPkt>> res;
        while (demux_packet *dp = demux_read_any_packet(d)) {
            sh_stream *sh = demux_get_stream(d, dp->stream);
            res[sh->ff_index].push_back({sh->ff_index, dp->pts, (int)dp->len, dp->keyframe});
            free_demux_packet(dp);
        }
        return res;
    }
    std::string log_text()
    {
        std::string all;
        for (const qov_test::LogEntry &e : cap.entries())
            all += e.text;
        return all;
    }
};

inline void expect_same_packets(const std::map<int, std::vector<LavfPkt>> &got,
                                const std::map<int, std::vector<LavfPkt>> &want, const std::string &what)
{
    for (const auto &[index, list] : got) {
        ASSERT_TRUE(want.count(index)) << what << " stream " << index;
        const std::vector<LavfPkt> &w = want.at(index);
        ASSERT_EQ(list.size(), w.size()) << what << " stream " << index;
        for (size_t n = 0; n < list.size(); n++) {
            EXPECT_NEAR(list[n].pts, w[n].pts, 1e-5) << what << " stream " << index << " packet " << n;
            EXPECT_EQ(list[n].size, w[n].size) << what << " stream " << index << " packet " << n;
            EXPECT_EQ(list[n].key, w[n].key) << what << " stream " << index << " packet " << n;
        }
    }
}

} // namespace qov_test
