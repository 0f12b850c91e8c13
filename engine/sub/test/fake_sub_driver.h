// A subtitle decoder wrapper over a test's own driver, for OSD and filter
// tests that need a subtitle source of known bitmaps: the wrapper's time
// conversion, lock and visibility are the real ones.
#pragma once

#include "common/common.h"
#include "common/global.h"
#include "demux/stheader.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "sub/dec_sub_priv.h"
#include "ta/ta.h"

namespace qov_test {

// driver->get_bitmaps receives the subtitle time; priv is the driver state.
inline dec_sub *make_fake_dec_sub(qov_global *global, const sd_functions *driver, void *priv)
{
    dec_sub *sub = ta_xnew(nullptr, dec_sub);
    sub->log = global->log;
    sub->global = global;
    sub->opts_cache = m_config_cache_alloc(sub, global, &qv_subtitle_sub_opts);
    sub->opts = (qv_subtitle_opts *)sub->opts_cache->opts;
    sub->shared_opts_cache = m_config_cache_alloc(sub, global, &qv_subtitle_shared_sub_opts);
    sub->shared_opts = (qv_subtitle_shared_opts *)sub->shared_opts_cache->opts;
    sub->codec = ta_xnew(sub, qv_codec_params);
    sub->play_dir = 1;
    sub->sub_speed = 1;
    sub->last_pkt_pts = sub->last_vo_pts = sub->start = sub->end = QV_NOPTS_VALUE;
    qv_mutex_init(&sub->lock);
    sub->sd = ta_xnew(sub, sd_instance);
    sub->sd->global = global;
    sub->sd->log = global->log;
    sub->sd->driver = driver;
    sub->sd->priv = priv;
    sub->sd->opts = sub->opts;
    sub->sd->shared_opts = sub->shared_opts;
    return sub;
}

inline void free_fake_dec_sub(dec_sub *sub)
{
    pthread_mutex_destroy(&sub->lock);
    ta_free(sub);
}

}  // namespace qov_test
