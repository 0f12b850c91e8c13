// The platform's directory resolvers, asked in this order by
// qv_get_platform_path (options/path.h). Each gives the kind's directory
// (valid while talloc_ctx lives) or NULL / an empty text when it has none.
#pragma once

const char *qv_get_platform_path_mac(void *talloc_ctx, const char *type);
const char *qv_get_platform_path_darwin(void *talloc_ctx, const char *type);
