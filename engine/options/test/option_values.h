// Helpers for option type tests: parse a text into a value, print it, and
// check that the printed text and the node form read back to an equal value.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "misc/node.h"
#include "options/m_option.h"
#include "ta/ta.h"

namespace optest {

// One value of a row's type, freed with the type's free operation.
struct Value {
    const m_option &opt;
    m_option_value v = {};
    explicit Value(const m_option &o) : opt(o) {}
    ~Value() { clear(); }
    void clear()
    {
        if (opt.type->free)
            opt.type->free(&v);
        v = {};
    }
    void *ptr() { return &v; }
};

inline int parse(const m_option &opt, const char *text, Value &val, const char *name = "opt")
{
    return m_option_parse(nullptr, &opt, bstr0(name), bstr0(text), val.ptr());
}

inline std::string take(char *s)
{
    std::string r = s ? s : "<null>";
    ta_free(s);
    return r;
}

inline std::string print(const m_option &opt, const void *val)
{
    return take(opt.type->print(&opt, val));
}

inline std::string pretty(const m_option &opt, const void *val)
{
    auto fn = opt.type->pretty_print ? opt.type->pretty_print : opt.type->print;
    return take(fn(&opt, val));
}

// The printed text parses back to an equal value.
inline void expect_text_roundtrip(const m_option &opt, Value &val, const char *text)
{
    std::string printed = print(opt, val.ptr());
    Value back(opt);
    int r = parse(opt, printed.c_str(), back);
    EXPECT_GE(r, 0) << "printed '" << printed << "' of '" << text << "' does not parse back";
    if (r >= 0) {
        EXPECT_TRUE(opt.type->equal(&opt, val.ptr(), back.ptr()))
            << "'" << text << "' printed as '" << printed << "' reads back as '" << print(opt, back.ptr()) << "'";
    }
}

// get then setting the node gives an equal value.
inline void expect_node_roundtrip(const m_option &opt, Value &val, const char *text)
{
    if (!opt.type->get || !opt.type->set)
        return;
    void *ctx = ta_new_context(nullptr);
    qov_node node = {};
    EXPECT_EQ(opt.type->get(&opt, ctx, &node, val.ptr()), 1);
    Value back(opt);
    int r = m_option_set_node_or_string(nullptr, &opt, "opt", back.ptr(), &node);
    EXPECT_GE(r, 0) << "node of '" << text << "' is refused";
    if (r >= 0) {
        EXPECT_TRUE(opt.type->equal(&opt, val.ptr(), back.ptr())) << "node of '" << text << "' differs";
    }
    ta_free(ctx);
}

struct TextCase {
    const char *text;
    int result;                    // what m_option_parse returns
    const char *printed = nullptr; // the print of the stored value, when checked
    bool roundtrip = true;         // the printed text and the node read back equal
};

// Runs a table of texts on one row. A failing text must leave a value that
// holds `base` untouched.
inline void run_table(const m_option &opt, std::initializer_list<TextCase> cases, const char *base = nullptr,
                      const char *name = "opt")
{
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        Value val(opt);
        if (base && c.result < 0) {
            ASSERT_GE(parse(opt, base, val, name), 0);
        }
        std::string before = print(opt, val.ptr());
        int r = parse(opt, c.text, val, name);
        EXPECT_EQ(r, c.result);
        // Checking only must agree with parsing and store nothing.
        EXPECT_EQ(m_option_parse(nullptr, &opt, bstr0(name), bstr0(c.text), nullptr) >= 0, r >= 0);
        if (r < 0) {
            EXPECT_EQ(print(opt, val.ptr()), before) << "a refused text changed the value";
            continue;
        }
        if (c.printed) {
            EXPECT_EQ(print(opt, val.ptr()), c.printed);
        }
        if (c.roundtrip && opt.type->equal)
            expect_text_roundtrip(opt, val, c.text);
        if (c.roundtrip)
            expect_node_roundtrip(opt, val, c.text);
    }
}

} // namespace optest
