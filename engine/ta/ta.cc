// Block headers, tree links and the leak report of the allocator.
#include "ta/ta.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "ta/qv_assert.h"

#define CANARY 0xD3ADB3EFu

struct ta_block_header {
    size_t size;                 // usable size as last requested
    ta_block_header *prev;       // null on the parent's first child
    ta_block_header *next;
    ta_block_header *child;      // first (most recently attached) child
    ta_block_header *parent;     // recorded only on the parent's first child
    void (*destructor)(void *);
    uint32_t canary;
    ta_block_header *leak_next;
    ta_block_header *leak_prev;
    const char *name;
};

// Padded so that block pointers keep the system allocator's 16-byte alignment.
#define HEADER_SIZE ((sizeof(ta_block_header) + 15) & ~(size_t)15)
#define MAX_ALLOC (SIZE_MAX - HEADER_SIZE)
#define PTR_TO_HEADER(ptr) ((ta_block_header *)((char *)(ptr) - HEADER_SIZE))
#define PTR_FROM_HEADER(h) ((void *)((char *)(h) + HEADER_SIZE))

static pthread_mutex_t ta_dbg_mutex = PTHREAD_MUTEX_INITIALIZER;
// Read on every allocation without the mutex; it only ever goes from off to on.
static std::atomic<bool> enable_leak_check;
static ta_block_header leak_node;
static char allocation_is_string;

static void ta_dbg_check_header(ta_block_header *h)
{
    if (!h)
        return;
    qv_assert(h->canary == CANARY);
    if (h->parent) {
        qv_assert(!h->prev);
        qv_assert(h->parent->child == h);
    }
}

static ta_block_header *get_header(void *ptr)
{
    ta_block_header *h = ptr ? PTR_TO_HEADER(ptr) : nullptr;
    ta_dbg_check_header(h);
    return h;
}

static void ta_dbg_add(ta_block_header *h)
{
    h->canary = CANARY;
    if (enable_leak_check.load(std::memory_order_acquire)) {
        pthread_mutex_lock(&ta_dbg_mutex);
        h->leak_next = &leak_node;
        h->leak_prev = leak_node.leak_prev;
        leak_node.leak_prev->leak_next = h;
        leak_node.leak_prev = h;
        pthread_mutex_unlock(&ta_dbg_mutex);
    }
}

static void ta_dbg_remove(ta_block_header *h)
{
    ta_dbg_check_header(h);
    if (h->leak_next) {
        pthread_mutex_lock(&ta_dbg_mutex);
        h->leak_next->leak_prev = h->leak_prev;
        h->leak_prev->leak_next = h->leak_next;
        pthread_mutex_unlock(&ta_dbg_mutex);
        h->leak_next = h->leak_prev = nullptr;
    }
    h->canary = 0;
}

void ta_set_parent(void *ptr, void *ta_parent)
{
    ta_block_header *ch = get_header(ptr);
    if (!ch)
        return;
    ta_block_header *new_parent = get_header(ta_parent);
    // Unlink from the current parent's child list.
    if (ch->prev)
        ch->prev->next = ch->next;
    if (ch->next)
        ch->next->prev = ch->prev;
    if (ch->parent) {
        qv_assert(ch->parent->child == ch);
        ch->parent->child = ch->next;
        if (ch->next) {
            qv_assert(!ch->parent->child->parent);
            ch->next->parent = ch->parent;
        }
    }
    ch->next = ch->prev = ch->parent = nullptr;
    // Insert at the head of the new parent's list.
    if (new_parent) {
        ch->next = new_parent->child;
        if (ch->next) {
            ch->next->prev = ch;
            ch->next->parent = nullptr;
        }
        new_parent->child = ch;
        ch->parent = new_parent;
    }
}

static void *alloc_block(void *ta_parent, size_t size, bool zero)
{
    if (size >= MAX_ALLOC)
        return nullptr;
    ta_block_header *h = (ta_block_header *)(zero ? calloc(1, HEADER_SIZE + size)
                                                  : malloc(HEADER_SIZE + size));
    if (!h)
        return nullptr;
    *h = ta_block_header{};
    h->size = size;
    ta_dbg_add(h);
    void *ptr = PTR_FROM_HEADER(h);
    ta_set_parent(ptr, ta_parent);
    return ptr;
}

void *ta_alloc_size(void *ta_parent, size_t size)
{
    return alloc_block(ta_parent, size, false);
}

void *ta_zalloc_size(void *ta_parent, size_t size)
{
    return alloc_block(ta_parent, size, true);
}

void *ta_new_context(void *ta_parent)
{
    return ta_alloc_size(ta_parent, 0);
}

void *ta_realloc_size(void *ta_parent, void *ptr, size_t size)
{
    if (size >= MAX_ALLOC)
        return nullptr;
    if (!size) {
        ta_free(ptr);
        return nullptr;
    }
    if (!ptr)
        return ta_alloc_size(ta_parent, size);
    ta_block_header *h = get_header(ptr);
    ta_block_header *old_h = h;
    if (h->size == size)
        return ptr;
    ta_dbg_remove(h);
    h = (ta_block_header *)realloc(h, HEADER_SIZE + size);
    ta_dbg_add(h ? h : old_h);
    if (!h)
        return nullptr;
    h->size = size;
    if (h != old_h) {
        // The header moved: every link that named the old address follows it.
        if (h->parent)
            h->parent->child = h;
        if (h->next)
            h->next->prev = h;
        if (h->prev)
            h->prev->next = h;
        if (h->child)
            h->child->parent = h;
    }
    return PTR_FROM_HEADER(h);
}

size_t ta_get_size(void *ptr)
{
    ta_block_header *h = get_header(ptr);
    return h ? h->size : 0;
}

void ta_free_children(void *ptr)
{
    ta_block_header *h = get_header(ptr);
    while (h && h->child)
        ta_free(PTR_FROM_HEADER(h->child));
}

void ta_free(void *ptr)
{
    ta_block_header *h = get_header(ptr);
    if (!h)
        return;
    if (h->destructor)
        h->destructor(ptr);
    ta_dbg_check_header(h);
    ta_free_children(ptr);
    ta_set_parent(ptr, nullptr);
    ta_dbg_remove(h);
    free(h);
}

void ta_set_destructor(void *ptr, void (*destructor)(void *))
{
    ta_block_header *h = get_header(ptr);
    if (h)
        h->destructor = destructor;
}

void *ta_steal_(void *ta_parent, void *ptr)
{
    ta_set_parent(ptr, ta_parent);
    return ptr;
}

size_t ta_calc_array_size(size_t element_size, size_t count)
{
    size_t r;
    if (__builtin_mul_overflow(element_size, count, &r))
        return SIZE_MAX;
    return r;
}

size_t ta_calc_prealloc_elems(size_t nextidx)
{
    if (nextidx >= ((size_t)1 << 63) - 2)
        return SIZE_MAX;
    return nextidx * 2 + 2;
}

void *ta_xrealloc_size(void *ta_parent, void *ptr, size_t size)
{
    void *r = ta_realloc_size(ta_parent, ptr, size);
    if (!r && size)
        abort();
    return r;
}

void *ta_oom_p(void *p)
{
    if (!p)
        abort();
    return p;
}

char *ta_oom_s(char *s)
{
    if (!s)
        abort();
    return s;
}

void *ta_dbg_set_loc(void *ptr, const char *name)
{
    ta_block_header *h = get_header(ptr);
    if (h)
        h->name = name;
    return ptr;
}

void *ta_dbg_mark_as_string(void *ptr)
{
    return ta_dbg_set_loc(ptr, &allocation_is_string);
}

static size_t get_children_size(ta_block_header *h)
{
    size_t size = 0;
    for (ta_block_header *s = h->child; s; s = s->next)
        size += s->size + get_children_size(s);
    return size;
}

static void print_leak_report(void)
{
    pthread_mutex_lock(&ta_dbg_mutex);
    if (leak_node.leak_next && leak_node.leak_next != &leak_node) {
        size_t size = 0, num_blocks = 0;
        fprintf(stderr, "Blocks not freed:\n");
        fprintf(stderr, "  %-20s %10s %10s  %s\n", "Ptr", "Bytes", "C. Bytes", "Name");
        while (leak_node.leak_next != &leak_node) {
            ta_block_header *cur = leak_node.leak_next;
            // Only the last block of each sibling list (every root, and the
            // first-attached child) is listed; its subtree is summed.
            if (!cur->next) {
                char name[50] = {0};
                if (cur->name)
                    snprintf(name, sizeof(name), "%s", cur->name);
                if (cur->name == &allocation_is_string) {
                    snprintf(name, sizeof(name), "'%.*s'", (int)cur->size,
                             (const char *)PTR_FROM_HEADER(cur));
                }
                for (size_t n = 0; n < sizeof(name); n++) {
                    if (name[n] && (signed char)name[n] < 0x20)
                        name[n] = '.';
                }
                fprintf(stderr, "  %-20p %10zu %10zu  %s\n", (void *)cur, cur->size,
                        get_children_size(cur), name);
            }
            size += cur->size;
            num_blocks += 1;
            cur->leak_next->leak_prev = cur->leak_prev;
            cur->leak_prev->leak_next = cur->leak_next;
            cur->leak_next = cur->leak_prev = nullptr;
        }
        fprintf(stderr, "%zu bytes in %zu blocks.\n", size, num_blocks);
    }
    pthread_mutex_unlock(&ta_dbg_mutex);
}

void ta_enable_leak_report(void)
{
    pthread_mutex_lock(&ta_dbg_mutex);
    if (!leak_node.leak_prev && !leak_node.leak_next) {
        leak_node.leak_prev = &leak_node;
        leak_node.leak_next = &leak_node;
        atexit(print_leak_report);
    }
    enable_leak_check.store(true, std::memory_order_release);
    pthread_mutex_unlock(&ta_dbg_mutex);
}
