// The filter shape the audio decoders share.
#pragma once

struct qv_filter;
struct qv_filter_info;

// A decoder filter of the kind under the parent, with pins "in" (packets)
// and "out" (frames), logging as the parent does; null on failure.
struct qv_filter *ad_filter_create(struct qv_filter *parent, const struct qv_filter_info *info);
