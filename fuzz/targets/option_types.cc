// Every option type's parser, through the rows of the player's real option
// table: the first two bytes choose the row, the rest is the value text. A
// value that parses is printed, parsed again from its own print, copied and
// freed.
#include <stdlib.h>
#include <string.h>

#include "common/global.h"
#include "fuzz_engine.h"
#include "options/m_config_frontend.h"
#include "options/m_option.h"
#include "ta/ta.h"

namespace {

struct Value {
    alignas(max_align_t) unsigned char bytes[512];
};

// Rows whose type can parse into a value of its own (help printers and the
// rows that only redirect are left out).
bool is_value_row(const m_option *opt)
{
    const m_option_type *t = opt->type;
    return t->parse && t->size > 0 && t->size <= (int)sizeof(Value) && t != &m_option_type_print_fn &&
           t != &m_option_type_alias && t != &m_option_type_cli_alias && t != &m_option_type_removed &&
           t != &m_option_type_subconfig;
}

void release(const m_option *opt, Value *v)
{
    if (opt->type->free)
        opt->type->free(v->bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static m_config *config = fuzz_new_player_config(nullptr);
    static const m_option **rows = [] {
        auto **list = new const m_option *[config->num_opts + 1]();
        int n = 0;
        for (int i = 0; i < config->num_opts; i++)
            if (is_value_row(config->opts[i].opt))
                list[n++] = config->opts[i].opt;
        return list;
    }();
    static const int num_rows = [] { int n = 0; while (rows[n]) n++; return n; }();
    if (size < 2 || !num_rows)
        return 0;
    const m_option *opt = rows[(data[0] | data[1] << 8) % num_rows];
    bstr param = bstr_from(data + 2, size - 2);
    qv_log *log = fuzz_global()->log;

    Value value = {}, again = {}, copy = {};
    if (m_option_parse(log, opt, bstr0(opt->name), param, value.bytes) >= 0) {
        if (opt->type->print) {
            char *text = opt->type->print(opt, value.bytes);
            // Not every print reads back ("no" of an Aspect row prints -2, which
            // a ranged row refuses), so only the parse itself is exercised here.
            if (text && m_option_parse(log, opt, bstr0(opt->name), bstr0(text), again.bytes) >= 0)
                release(opt, &again);
            ta_free(text);
        }
        if (opt->type->copy) {
            opt->type->copy(opt, copy.bytes, value.bytes);
            release(opt, &copy);
        }
        release(opt, &value);
    }
    return 0;
}
