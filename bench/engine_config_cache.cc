// Option cache refresh costs: an update with nothing changed against a bare
// atomic load, and an update after one change in a tree of 300 options
// (10 groups of 30 integers) against the unchanged update.
#include <atomic>
#include <chrono>
#include <stddef.h>
#include <stdio.h>

#include "options/m_config_core.h"
#include "ta/ta.h"

namespace {

constexpr int kGroups = 10, kRows = 30;

struct Leaf {
    int v[kRows];
};
struct Root {
    Leaf *leaf[kGroups];
};

m_option leaf_rows[kRows + 1];
char leaf_names[kRows][8];
m_sub_options leaf_groups[kGroups];
m_option root_rows[kGroups + 1];
char root_names[kGroups][8];
m_sub_options root_group;

void build_tree()
{
    for (int i = 0; i < kRows; i++) {
        snprintf(leaf_names[i], sizeof(leaf_names[i]), "o%d", i);
        leaf_rows[i] = {.name = leaf_names[i], .type = &m_option_type_int, .offset = (int)(i * sizeof(int))};
    }
    for (int g = 0; g < kGroups; g++) {
        leaf_groups[g] = {.opts = leaf_rows, .size = sizeof(Leaf)};
        snprintf(root_names[g], sizeof(root_names[g]), "g%d", g);
        root_rows[g] = {.name = root_names[g], .type = &m_option_type_subconfig,
                        .offset = (int)(offsetof(Root, leaf) + g * sizeof(Leaf *)), .priv = &leaf_groups[g]};
    }
    root_group = {.opts = root_rows, .size = sizeof(Root)};
}

template <class F> double ns_per_op(int n, F &&fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        fn(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

} // namespace

int main()
{
    build_tree();
    m_config_shadow *shadow = m_config_shadow_new(&root_group);
    m_config_cache *writer = m_config_cache_from_shadow(nullptr, shadow, &root_group);
    m_config_cache *reader = m_config_cache_from_shadow(nullptr, shadow, &root_group);
    Root *w = (Root *)writer->opts;

    std::atomic<uint64_t> bare{0};
    volatile uint64_t sink = 0;
    const int n = 20000000;
    double atomic_ns = ns_per_op(n, [&](int) { sink = sink + bare.load(); });
    double unchanged_ns = ns_per_op(n, [&](int) { sink = sink + m_config_cache_update(reader); });
    double changed_ns = ns_per_op(200000, [&](int i) {
        w->leaf[i % kGroups]->v[i % kRows] = i + 1;
        m_config_cache_write_opt(writer, &w->leaf[i % kGroups]->v[i % kRows]);
        sink = sink + m_config_cache_update(reader);
    });
    printf("unchanged update: %.2f ns, bare atomic load: %.2f ns, ratio %.2f\n", unchanged_ns, atomic_ns,
           unchanged_ns / atomic_ns);
    printf("write + update after one change in %d options: %.1f ns, ratio to unchanged update %.1f\n",
           kGroups * kRows, changed_ns, changed_ns / unchanged_ns);
    ta_free(reader);
    ta_free(writer);
    ta_free(shadow);
    return 0;
}
