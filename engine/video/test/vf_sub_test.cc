// The "sub" filter: margin geometry with the picture at an aligned row and
// black above and below, the OSD's burn-in switch, subtitles drawn through
// the OSD onto the frame, and failure without an OSD.
#include <gtest/gtest.h>

#include <string.h>

#include "filters/test/graph_fixture.h"
#include "sub/test/fake_sub_driver.h"
#include "sub/osd.h"
#include "sub/test/osd_env.h"
#include "video/filter/vf_sub.h"

namespace {

using qov_test::Graph;
using qov_test::Reader;
using qov_test::Source;

qv_image *picture(int w, int h)
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
    img->params.repr.levels = QV_CSP_LEVELS_TV;
    img->params.repr.sys = QV_CSP_BT_709;
    for (int pl = 0; pl < 3; pl++) {
        for (int y = 0; y < qv_image_plane_h(img, pl); y++)
            memset(img->planes[pl] + y * img->stride[pl], 60 + pl * 30 + y % 7, qv_image_plane_w(img, pl));
    }
    img->pts = 2.5;
    return img;
}

subtitle_filter_opts *margins(int top, int bottom)
{
    auto *o = (subtitle_filter_opts *)ta_zalloc_size(nullptr, sizeof(subtitle_filter_opts));
    o->top_margin = top;
    o->bottom_margin = bottom;
    return o;
}

// A subtitle of one white 8 x 2 coverage bitmap at the top left of the
// video area; records what the OSD asked for.
struct RecordingSub {
    uint8_t bits[16];
    int calls = 0;
    osd_res dim;
    double pts = 0;
    sd_functions driver = {};
    dec_sub *sub = nullptr;
    explicit RecordingSub(qov_global *global)
    {
        memset(bits, 255, sizeof(bits));
        driver.name = "recording";
        driver.get_bitmaps = [](sd_instance *sd, osd_res dim, int format, double pts) -> sub_bitmaps * {
            RecordingSub *r = (RecordingSub *)sd->priv;
            r->calls++;
            r->dim = dim;
            r->pts = pts;
            sub_bitmaps *imgs = ta_xnew(nullptr, sub_bitmaps);
            imgs->format = SUBBITMAP_LIBASS;
            imgs->parts = ta_xnew(imgs, sub_bitmap);
            imgs->num_parts = 1;
            imgs->change_id = 1;
            sub_bitmap *b = imgs->parts;
            b->bitmap = r->bits;
            b->stride = 8;
            b->w = b->dw = 8;
            b->h = b->dh = 2;
            b->x = 0;
            b->y = dim.mt;
            b->color = 0xFFFFFF00;
            (void)format;
            return imgs;
        };
        sub = qov_test::make_fake_dec_sub(global, &driver, this);
    }
    ~RecordingSub() { qov_test::free_fake_dec_sub(sub); }
};

struct MarginCase {
    int top, bottom;
    int out_h;
    int first_row;  // the picture's first row in the output
};

TEST(VfSub, MarginsPlaceThePictureOnBlack)
{
    const MarginCase cases[] = {
        {11, 0, 731, 10},  // the top margin aligned down to the chroma rows
        {11, 5, 736, 10},
        {0, 8, 728, 0},
        {0, 0, 720, 0},
    };
    for (const MarginCase &c : cases) {
        SCOPED_TRACE(c.top * 1000 + c.bottom);
        Graph g;
        qov_test::OsdEnv env;
        osd_state *osd = osd_create(env.global);
        RecordingSub sub(env.global);
        osd_set_sub(osd, 0, sub.sub);
        osd_set_text(osd, "not drawn by the filter");
        qv_stream_info info;
        info.osd = osd;
        g.root->stream_info = &info;
        qv_filter *f = vf_sub_create(g.root, margins(c.top, c.bottom));
        Source src(g.root);
        qv_pin_connect(f->pins[0], src.out());
        qv_image *in = picture(64, 720);
        qv_image *ref = qv_image_new_copy(in);
        src.push(qv_make_frame(QV_FRAME_VIDEO, in));
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(f->pins[1]);
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(r.eof);
        qv_image *out = (qv_image *)r.frames[0].data;
        EXPECT_EQ(out->w, 64);
        EXPECT_EQ(out->h, c.out_h);
        EXPECT_EQ(out->pts, 2.5);
        for (int y = 0; y < out->h; y++) {
            const uint8_t *row = out->planes[0] + y * out->stride[0];
            bool in_picture = y >= c.first_row && y < c.first_row + 720;
            int want = in_picture ? ref->planes[0][(y - c.first_row) * ref->stride[0]] : 16;
            if (y < c.top || y >= c.top + 2) {
                ASSERT_EQ(row[0], want) << "row " << y;
            }
            ASSERT_EQ(row[63], want) << "row " << y;
        }
        // Chroma of the margins is neutral.
        if (c.first_row > 0) {
            EXPECT_EQ(out->planes[1][0], 128);
        }
        EXPECT_TRUE(osd_get_render_subs_in_filter(osd));
        EXPECT_EQ(sub.calls, 1);
        EXPECT_EQ(sub.dim.w, 64);
        EXPECT_EQ(sub.dim.h, c.out_h);
        EXPECT_EQ(sub.dim.mt, c.top);
        EXPECT_EQ(sub.dim.mb, c.bottom);
        EXPECT_EQ(sub.pts, 2.5);
        // The subtitle is burned in at the top of the video area, in white.
        const uint8_t *sub_row = out->planes[0] + (c.top + 1) * out->stride[0];
        EXPECT_EQ(sub_row[0], 235);
        EXPECT_EQ(sub_row[7], 235);
        EXPECT_NE(sub_row[9], 235);
        ta_free(f);
        // Destroying the filter switches burning off again.
        EXPECT_FALSE(osd_get_render_subs_in_filter(osd));
        osd_free(osd);
        ta_free(ref);
    }
}

TEST(VfSub, WithoutOsdFailsOnVideoButPassesEndOfStream)
{
    Graph g;
    qv_filter *f = vf_sub_create(g.root, margins(0, 0));
    Source src(g.root);
    qv_pin_connect(f->pins[0], src.out());
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(f->pins[1]);
    EXPECT_TRUE(r.eof);
    EXPECT_FALSE(qv_filter_has_failed(f));

    Graph g2;
    qv_filter *f2 = vf_sub_create(g2.root, margins(4, 4));
    Source src2(g2.root);
    qv_pin_connect(f2->pins[0], src2.out());
    src2.push(qv_make_frame(QV_FRAME_VIDEO, picture(16, 16)));
    Reader r2;
    r2.read_all(f2->pins[1], 1);
    EXPECT_TRUE(r2.frames.empty());
    EXPECT_TRUE(qv_filter_has_failed(f2));
    bool logged = false;
    for (const qov_test::LogEntry &e : qov_test::drain_log(g2.log.buffer))
        logged |= e.text == "unsupported format, missing OSD, or failed allocation\n";
    EXPECT_TRUE(logged);
}

} // namespace
