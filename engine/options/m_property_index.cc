// Finding a property row by name: a walk over the table, or bisection over
// the rows of an index ordered by name.
#include <string.h>

#include <algorithm>

#include "options/m_property.h"
#include "ta/ta.h"

struct m_property *m_property_list_find(const struct m_property *list, const char *name)
{
    for (int n = 0; list && list[n].name; n++) {
        if (strcmp(list[n].name, name) == 0)
            return (struct m_property *)&list[n];
    }
    return nullptr;
}

struct m_property_index *m_property_index_new(void *ta_parent, const struct m_property *list)
{
    m_property_index *index = ta_xnew(ta_parent, m_property_index);
    index->list = list;
    int num = 0;
    while (list && list[num].name)
        num++;
    index->rows = ta_xnew_array(index, m_property *, num + 1);
    for (int n = 0; n < num; n++)
        index->rows[n] = (m_property *)&list[n];
    index->num_rows = num;
    // Rows of equal names keep their table order, so bisection to the first
    // of them finds what a walk finds.
    std::sort(index->rows, index->rows + num, [](const m_property *a, const m_property *b) {
        int c = strcmp(a->name, b->name);
        return c ? c < 0 : a < b;
    });
    return index;
}

struct m_property *m_property_index_find(const struct m_property_index *index, const char *name)
{
    if (!index->rows)
        return m_property_list_find(index->list, name);
    m_property **end = index->rows + index->num_rows;
    m_property **row = std::lower_bound(index->rows, end, name,
                                        [](const m_property *r, const char *n) { return strcmp(r->name, n) < 0; });
    return row != end && strcmp((*row)->name, name) == 0 ? *row : nullptr;
}
