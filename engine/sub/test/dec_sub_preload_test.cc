// Preloading a whole text stream while the demuxer is slow: the wrapper's
// lock is free while it waits, so renders and queries never wait behind it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/stheader.h"
#include "demux/test/demux_env.h"
#include "stream/stream.h"
#include "sub/dec_sub.h"
#include "player/track.h"

namespace {

// One SubRip event, then a read that blocks until the test opens the gate.
struct Gate {
    std::mutex lock;
    std::condition_variable cond;
    bool stalled = false, open = false;
    int reads = 0;
};

Gate gate;

int stall_open(demuxer *d, enum demux_check)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_SUB);
    sh->codec->codec = "subrip";
    demux_add_sh_stream(d, sh);
    d->seekable = false;
    return 0;
}

bool stall_read(demuxer *d, demux_packet **pkt)
{
    std::unique_lock<std::mutex> guard(gate.lock);
    if (gate.reads++ == 0) {
        const char text[] = "Hello";
        *pkt = new_demux_packet_from(d->packet_pool, text, sizeof(text) - 1);
        (*pkt)->stream = 0;
        (*pkt)->pts = 1;
        (*pkt)->duration = 2;
        (*pkt)->pos = 0;
        return true;
    }
    gate.stalled = true;
    gate.cond.notify_all();
    gate.cond.wait(guard, [] { return gate.open; });
    return false;
}

void stall_close(demuxer *) {}

const demuxer_desc stall_desc = {
    .name = "stall",
    .desc = "test stream that stalls",
    .open = stall_open,
    .read_packet = stall_read,
    .close = stall_close,
};

TEST(DecSubPreload, RenderDoesNotWaitForAStalledPreload)
{
    qov_test::DemuxEnv env;
    std::string data = "x";
    stream *source = stream_memory_open(env.global, data.data(), (int)data.size());
    demux_open_params params = {};
    params.is_top_level = true;
    params.external_stream = source;
    demuxer *d = demux_open_desc(&stall_desc, source, &params, nullptr, env.global);
    ASSERT_TRUE(d);
    demuxer_select_track(d, demux_get_stream(d, 0), QV_NOPTS_VALUE, true);
    demux_start_thread(d);
    track trk = {demux_get_stream(d, 0)};
    dec_sub *sub = sub_create(env.global, &trk, nullptr, 0);
    ASSERT_TRUE(sub);
    ASSERT_TRUE(sub_can_preload(sub));
    std::thread preload([&] { sub_preload(sub); });
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        ASSERT_TRUE(gate.cond.wait_for(guard, std::chrono::seconds(20), [] { return gate.stalled; }));
    }
    // Render and query from another thread, as the video output does.
    auto render = std::async(std::launch::async, [&] {
        osd_res res;
        res.w = 640;
        res.h = 360;
        res.display_par = 1;
        std::string r;
        // Until the preload has decoded the packet read before the stall.
        for (int i = 0; i < 2000 && r.empty(); i++) {
            if (i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sub_bitmaps *b = sub_get_bitmaps(sub, res, SUBBITMAP_LIBASS, 1.5);
            ta_free(b);
            char *text = sub_get_text(sub, 1.5, SD_TEXT_PLAIN);
            r = text ? text : "";
            ta_free(text);
        }
        return r;
    });
    bool returned = render.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        EXPECT_FALSE(gate.open) << "the render returned while the stream was still stalled";
        gate.open = true;
        gate.cond.notify_all();
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(render.get(), "Hello") << "the packet read before the stall was decoded";
    preload.join();
    EXPECT_FALSE(sub_can_preload(sub));
    sub_destroy(sub);
    demux_free(d);
    free_stream(source);
}

}  // namespace
