// "${...}" expansion over a small property table with every kind of value the
// expansion meets: numbers, flags, texts, a sub-property map, a list of maps
// and a property that has no value.
#include "fuzz_engine.h"
#include "options/m_property.h"
#include "ta/ta.h"

namespace {

int prop_volume(void *, m_property *, int action, void *arg) { return m_property_double_ro(action, arg, 87.5); }
int prop_pause(void *, m_property *, int action, void *arg) { return m_property_bool_ro(action, arg, true); }
int prop_title(void *, m_property *, int action, void *arg) { return m_property_strdup_ro(action, arg, "Title ${x}"); }
int prop_none(void *, m_property *, int, void *) { return PROP_RESULT_UNAVAILABLE; }

int prop_info(void *ctx, m_property *prop, int action, void *arg)
{
    int r = m_property_read_sub_validate(ctx, prop, action, arg);
    if (r != PROP_RESULT_VALID)
        return r;
    m_sub_property props[] = {
        {.name = "codec", .type = {.type = &m_option_type_string}, .value = {.str = (char *)"h264"}},
        {.name = "width", .type = {.type = &m_option_type_int}, .value = {.int_ = 1920}},
        {.name = "hidden", .type = {.type = &m_option_type_int}, .value = {.int_ = 7}, .unavailable = true},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

int track_item(int index, int action, void *arg, void *)
{
    m_sub_property props[] = {
        {.name = "id", .type = {.type = &m_option_type_int}, .value = {.int_ = index + 1}},
        {.name = "lang", .type = {.type = &m_option_type_string}, .value = {.str = (char *)"eng"}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

int prop_tracks(void *, m_property *, int action, void *arg)
{
    return m_property_read_list(action, arg, 3, track_item, nullptr);
}

const m_property props[] = {
    {"volume", prop_volume}, {"pause", prop_pause}, {"title", prop_title}, {"none", prop_none},
    {"info", prop_info},     {"tracks", prop_tracks}, {},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_global();
    void *ctx = ta_new_context(nullptr);
    char *text = fuzz_cstring(ctx, data, size);
    ta_free(m_properties_expand_string(props, text, nullptr));
    ta_free(ctx);
    return 0;
}
