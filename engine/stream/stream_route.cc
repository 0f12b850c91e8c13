// Handlers that open no data of their own: they route the URL to the
// demuxer that works from the URL itself, or (null://) read nothing and
// refuse every write.
#include "stream/stream_handlers.h"
#include "ta/ta.h"

static int route_to(struct stream *s, const char *demuxer)
{
    s->demuxer_name = ta_xstrdup(s, demuxer);
    return STREAM_OPEN_OK;
}

static int open_qov(struct stream *s)
{
    return route_to(s, "qov");
}

static int open_avdevice(struct stream *s)
{
    return route_to(s, "lavf");
}

static int open_mf(struct stream *s)
{
    return route_to(s, "mf");
}

static int open_edl(struct stream *s)
{
    return route_to(s, "edl");
}

static int open_null(struct stream *)
{
    return STREAM_OPEN_OK;
}

static const char *const qov_protocols[] = {"qov", nullptr};
static const char *const avdevice_protocols[] = {"avdevice", "av", nullptr};
static const char *const null_protocols[] = {"null", nullptr};
static const char *const mf_protocols[] = {"mf", nullptr};
static const char *const edl_protocols[] = {"edl", nullptr};

const struct stream_info stream_info_qov = {
    .name = "qov",
    .open = open_qov,
    .protocols = qov_protocols,
    .origin = STREAM_ORIGIN_NET,
};

const struct stream_info stream_info_avdevice = {
    .name = "avdevice",
    .open = open_avdevice,
    .protocols = avdevice_protocols,
    .origin = STREAM_ORIGIN_UNSAFE,
};

const struct stream_info stream_info_null = {
    .name = "null",
    .open = open_null,
    .protocols = null_protocols,
    .can_write = true,
};

const struct stream_info stream_info_mf = {
    .name = "mf",
    .open = open_mf,
    .protocols = mf_protocols,
    .origin = STREAM_ORIGIN_FS,
};

const struct stream_info stream_info_edl = {
    .name = "edl",
    .open = open_edl,
    .protocols = edl_protocols,
    .origin = STREAM_ORIGIN_FS,
};
