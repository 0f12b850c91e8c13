// Connections and frames on them: requests, writes nobody asked for,
// disconnects, reset, failure reports, destruction with work pending, stream
// information and the state dump.
#include <gtest/gtest.h>

#include "filters/hwdec_devices.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(FilterGraph, OwnerReadsThroughAChainOnRequestOnly)
{
    Graph g;
    std::vector<std::string> trace;
    Source src(g.root, &trace);
    Probe pass{.tag = "pass", .trace = &trace};
    pass.on_process = [](qv_filter *f) { qv_pin_transfer_data(f->ppins[1], f->ppins[0]); };
    qv_filter *mid = make_probe(g.root, &pass, {QV_PIN_IN, QV_PIN_OUT});
    qv_pin_connect(mid->pins[0], src.out());
    for (double pts : {1.0, 2.0})
        src.push(video_frame(pts));
    qv_filter_graph_run(g.root);
    EXPECT_EQ(src.written, 0);  // nobody asked yet

    Reader r;
    r.read_all(mid->pins[1], 2);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(frame_pts(r.frames[0]), 1.0);
    EXPECT_EQ(frame_pts(r.frames[1]), 2.0);
    EXPECT_EQ(src.written, 2);  // one frame per request, none in advance
    EXPECT_TRUE(qv_pin_is_connected(mid->pins[0]));
}

TEST(FilterGraph, WritesNobodyAskedForAreLost)
{
    Graph g;
    Source src(g.root);
    qv_filter_graph_run(g.root);
    g.log.lines();
    EXPECT_FALSE(qv_pin_in_write(src.f->ppins[0], video_frame(1)));
    EXPECT_EQ(g.log.lines(), (std::vector<std::string>{"error [probe] losing frame on out\n"}));
    // The empty frame is refused silently.
    EXPECT_FALSE(qv_pin_in_write(src.f->ppins[0], QV_NO_FRAME));
    EXPECT_TRUE(g.log.lines().empty());
}

struct Disconnect : ::testing::Test {
    Graph g;
    Source src{g.root};
    Probe sink_probe{.tag = "sink"};
    qv_filter *sink = nullptr;
    void SetUp() override
    {
        // The sink asks for a frame and leaves it on its pin.
        sink_probe.on_process = [](qv_filter *f) { qv_pin_out_request_data(f->ppins[0]); };
        sink = make_probe(g.root, &sink_probe, {QV_PIN_IN});
        qv_pin_connect(sink->pins[0], src.out());
    }
};

TEST_F(Disconnect, DropsTheWaitingFrame)
{
    src.push(video_frame(1));
    qv_filter_graph_run(g.root);
    ASSERT_TRUE(qv_pin_out_has_data(sink->ppins[0]));
    g.log.lines();
    qv_pin_disconnect(sink->pins[0]);
    EXPECT_EQ(g.log.lines(),
              (std::vector<std::string>{"v [probe] dropping frame due to pin disconnect\n"}));
    EXPECT_FALSE(qv_pin_is_connected(sink->pins[0]));
    EXPECT_FALSE(qv_pin_out_has_data(sink->ppins[0]));
    EXPECT_FALSE(qv_pin_in_needs_data(src.f->ppins[0]));
}

TEST_F(Disconnect, DropsTheOpenRequest)
{
    qv_filter_graph_run(g.root);  // requested; the source has nothing
    ASSERT_TRUE(qv_pin_in_needs_data(src.f->ppins[0]));
    g.log.lines();
    qv_pin_disconnect(src.out());
    EXPECT_EQ(g.log.lines(),
              (std::vector<std::string>{"v [probe] dropping request due to pin disconnect\n"}));
    EXPECT_FALSE(qv_pin_in_needs_data(src.f->ppins[0]));
    // The sink's private pin is no longer connected: a request opens nothing.
    EXPECT_FALSE(qv_pin_out_request_data(sink->ppins[0]));
    src.push(video_frame(1));
    qv_filter_graph_run(g.root);
    EXPECT_EQ(src.written, 0);
}

TEST_F(Disconnect, ConnectingTheSamePairAgainSchedulesNobody)
{
    std::vector<std::string> trace;
    src.probe.trace = &trace;
    sink_probe.trace = &trace;
    qv_filter_graph_run(g.root);
    trace.clear();
    qv_pin_connect(sink->pins[0], src.out());
    qv_filter_graph_run(g.root);
    EXPECT_TRUE(trace.empty());
    // Joining it elsewhere tears it down and schedules both new ends.
    Source other(g.root, &trace, "other");
    trace.clear();
    qv_pin_connect(sink->pins[0], other.out());
    qv_filter_graph_run(g.root);
    EXPECT_EQ(trace, (std::vector<std::string>{"sink", "other"}));
    EXPECT_FALSE(qv_pin_is_connected(src.out()));
}

TEST(FilterGraph, ResetDropsFramesAndRequestsOfTheSubtreeChildrenFirst)
{
    Graph g;
    std::vector<std::string> trace;
    // outer (dummy-like probe) holds a source and a requesting sink inside;
    // a second source and sink stay outside it.
    Probe outer_probe{.tag = "outer", .trace = &trace};
    qv_filter *outer = make_probe(g.root, &outer_probe);
    Source inner_src(outer, &trace, "inner_src");
    Probe sink_probe{.tag = "inner_sink", .trace = &trace};
    sink_probe.on_process = [](qv_filter *f) { qv_pin_out_request_data(f->ppins[0]); };
    qv_filter *inner_sink = make_probe(outer, &sink_probe, {QV_PIN_IN});
    qv_pin_connect(inner_sink->pins[0], inner_src.out());
    Source out_src(g.root);
    Probe out_sink_probe{.tag = "outside_sink"};
    out_sink_probe.on_process = sink_probe.on_process;
    qv_filter *out_sink = make_probe(g.root, &out_sink_probe, {QV_PIN_IN});
    qv_pin_connect(out_sink->pins[0], out_src.out());
    inner_src.push(video_frame(1));
    out_src.push(video_frame(2));
    qv_filter_graph_run(g.root);
    ASSERT_TRUE(qv_pin_out_has_data(inner_sink->ppins[0]));
    ASSERT_TRUE(qv_pin_out_has_data(out_sink->ppins[0]));

    qv_filter_internal_mark_failed(inner_sink);
    trace.clear();
    qv_filter_reset(outer);
    EXPECT_EQ(trace, (std::vector<std::string>{"inner_src:reset", "inner_sink:reset", "outer:reset"}));
    EXPECT_FALSE(qv_pin_out_has_data(inner_sink->ppins[0]));
    EXPECT_FALSE(qv_pin_in_needs_data(inner_src.f->ppins[0]));
    EXPECT_TRUE(qv_pin_out_has_data(out_sink->ppins[0]));
    EXPECT_TRUE(qv_filter_has_failed(inner_sink));  // failure flags survive a reset
    qv_filter_reset(nullptr);
}

TEST(FilterGraph, FailureGoesToTheNearestErrorHandlerOrUpToTheRoot)
{
    Graph g;
    std::vector<std::string> trace;
    Probe mid_probe{.tag = "mid"}, leaf_probe{.tag = "leaf"}, handler_probe{.tag = "handler", .trace = &trace};
    qv_filter *mid = make_probe(g.root, &mid_probe);
    qv_filter *leaf = make_probe(mid, &leaf_probe);
    qv_filter *handler = make_probe(g.root, &handler_probe);

    qv_filter_internal_mark_failed(leaf);
    EXPECT_TRUE(qv_filter_has_failed(leaf));
    EXPECT_FALSE(qv_filter_has_failed(leaf));  // reading clears it
    EXPECT_TRUE(qv_filter_has_failed(mid));
    EXPECT_TRUE(qv_filter_has_failed(g.root));

    qv_filter_set_error_handler(mid, handler);
    qv_filter_internal_mark_failed(leaf);
    qv_filter_graph_run(g.root);
    EXPECT_EQ(trace, (std::vector<std::string>{"handler"}));
    EXPECT_TRUE(qv_filter_has_failed(leaf));
    EXPECT_TRUE(qv_filter_has_failed(mid));
    EXPECT_FALSE(qv_filter_has_failed(g.root));
}

TEST(FilterGraph, FreeingFiltersWithWorkPendingUnhooksThem)
{
    Graph g;
    std::vector<std::string> trace;
    Probe a_probe{.tag = "a", .trace = &trace}, b_probe{.tag = "b", .trace = &trace};
    qv_filter *a = make_probe(g.root, &a_probe);
    qv_filter *b = make_probe(g.root, &b_probe);
    qv_filter_wakeup(a);                // queued as an external wakeup
    a_probe.on_process = [&](qv_filter *) {
        qv_filter_internal_mark_progress(b);  // pending within the run
        ta_free(b);
    };
    qv_filter_graph_run(g.root);
    EXPECT_EQ(trace, (std::vector<std::string>{"a"}));
    a_probe.on_process = nullptr;
    qv_filter_wakeup(a);
    ta_free(a);
    trace.clear();
    qv_filter_graph_run(g.root);
    EXPECT_TRUE(trace.empty());

    // A frame waiting on a connection and a parent with children freed
    // together with the whole graph: nothing leaks, nothing runs.
    Source src(g.root);
    Probe sink_probe{.tag = "sink"};
    sink_probe.on_process = [](qv_filter *f) { qv_pin_out_request_data(f->ppins[0]); };
    qv_filter *sink = make_probe(g.root, &sink_probe, {QV_PIN_IN});
    qv_pin_connect(sink->pins[0], src.out());
    src.push(video_frame(1));
    qv_filter_graph_run(g.root);
    ASSERT_TRUE(qv_pin_out_has_data(sink->ppins[0]));
    qv_filter_wakeup(sink);
    ta_free(src.f);
    EXPECT_FALSE(qv_pin_out_has_data(sink->ppins[0]));
}

TEST(FilterGraph, ManualConnectionMovesTheServingFilter)
{
    Graph g;
    std::vector<std::string> trace;
    Source src(g.root, &trace);
    Probe taker_probe{.tag = "taker", .trace = &trace};
    qv_filter *taker = make_probe(g.root, &taker_probe);
    EXPECT_EQ(qv_pin_get_manual_connection(src.out()), g.root);
    qv_filter_graph_run(g.root);
    // The established pin now gets served by another filter of the graph.
    qv_pin_set_manual_connection_for(src.out(), taker);
    EXPECT_EQ(qv_pin_get_manual_connection(src.out()), taker);
    trace.clear();
    qv_filter_graph_run(g.root);
    EXPECT_EQ(trace, (std::vector<std::string>{"taker", "source"}));
    src.push(video_frame(3));
    taker_probe.on_process = [&](qv_filter *) {
        qv_frame fr = qv_pin_out_read(src.out());
        if (fr.type) {
            trace.push_back("got " + std::to_string((int)frame_pts(fr)));
            qv_frame_unref(&fr);
        }
    };
    qv_filter_wakeup(taker);
    trace.clear();
    qv_filter_graph_run(g.root);
    EXPECT_EQ(trace, (std::vector<std::string>{"taker", "source", "taker", "got 3"}));
    qv_pin_set_manual_connection(src.out(), false);
    EXPECT_FALSE(qv_pin_is_connected(src.out()));
}

TEST(FilterGraph, StreamInfoAndDeviceLookupUseTheNearestInfo)
{
    Graph g;
    Probe mid_probe{.tag = "mid"}, leaf_probe{.tag = "leaf"};
    qv_filter *mid = make_probe(g.root, &mid_probe);
    qv_filter *leaf = make_probe(mid, &leaf_probe);
    EXPECT_EQ(qv_filter_find_stream_info(leaf), nullptr);
    EXPECT_EQ(qv_filter_load_hwdec_device(leaf, IMGFMT_VIDEOTOOLBOX, 0), nullptr);

    qv_hwdec_devices *devs = hwdec_devices_create();
    qv_hwdec_ctx ctx = {.driver_name = "videotoolbox", .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    int loads = 0;
    struct Loader {
        qv_hwdec_devices *devs;
        qv_hwdec_ctx *ctx;
        int *loads;
    } loader = {devs, &ctx, &loads};
    hwdec_devices_set_loader(
        devs,
        [](void *p, hwdec_imgfmt_request *req) {
            Loader *l = (Loader *)p;
            (*l->loads)++;
            if (req->imgfmt == IMGFMT_VIDEOTOOLBOX && !req->probing && !hwdec_devices_get_first(l->devs))
                hwdec_devices_add(l->devs, l->ctx);
        },
        &loader);
    qv_stream_info outer = {.hwdec_devs = devs}, inner = {};
    g.root->stream_info = &outer;
    EXPECT_EQ(qv_filter_find_stream_info(leaf), &outer);
    EXPECT_EQ(qv_filter_load_hwdec_device(leaf, IMGFMT_VIDEOTOOLBOX, 0), &ctx);  // loaded on request
    EXPECT_EQ(loads, 1);
    mid->stream_info = &inner;  // nearer, without a registry
    EXPECT_EQ(qv_filter_find_stream_info(leaf), &inner);
    EXPECT_EQ(qv_filter_load_hwdec_device(leaf, IMGFMT_VIDEOTOOLBOX, 0), nullptr);
    EXPECT_EQ(loads, 1);
    hwdec_devices_remove(devs, &ctx);
    hwdec_devices_set_loader(devs, nullptr, nullptr);
    hwdec_devices_destroy(devs);
}

TEST(FilterGraph, NamesCommandsAndStateDump)
{
    Graph g;
    Source src(g.root);
    EXPECT_EQ(qv_filter_get_named_pin(src.f, "out"), src.out());
    EXPECT_EQ(qv_filter_get_named_pin(src.f, "in"), nullptr);
    EXPECT_EQ(qv_filter_get_named_pin(src.f, nullptr), nullptr);
    EXPECT_STREQ(qv_pin_get_name(src.out()), "out");
    EXPECT_EQ(qv_pin_get_dir(src.out()), QV_PIN_OUT);
    EXPECT_EQ(qv_pin_get_dir(src.f->ppins[0]), QV_PIN_IN);
    EXPECT_EQ(qv_filter_get_name(src.f), nullptr);
    qv_filter_set_name(src.f, "first");
    qv_filter_set_name(src.f, "second");
    EXPECT_STREQ(qv_filter_get_name(src.f), "second");
    EXPECT_STREQ(qv_filter_get_info(src.f)->name, "probe");
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED, .speed = 2};
    EXPECT_FALSE(qv_filter_command(src.f, &cmd));

    qv_pin_out_request_data(src.out());  // the owner asks; nothing there
    g.log.lines();
    qv_filter_dump_states(g.root);
    std::string dump = g.log.text();
    EXPECT_TRUE(contains(dump, "warn: root[")) << dump;
    EXPECT_TRUE(contains(dump, "] (-[(nil)])\n")) << dump;
    EXPECT_TRUE(contains(dump, "warn: probe[")) << dump;
    EXPECT_TRUE(contains(dump, "] out <- c=-[(nil)] f=probe[")) << dump;
    EXPECT_TRUE(contains(dump, "] out -> c=-[(nil)] f=probe[")) << dump;
    EXPECT_TRUE(contains(dump, "  (request) none\n")) << dump;
}

}  // namespace
}  // namespace qov_test
