// The host port and its virtual-memory statistics, from /proc/meminfo:
// free (MemFree), wired (unevictable, slab that cannot be reclaimed, kernel
// stacks and page tables), internal (anonymous pages), compressed (zswap's
// pool when the kernel has one), purgeable (none on this system).
#pragma once
#include <mach/kern_return.h>
#include <mach/message.h>
#include <mach/port.h>
#include <stdint.h>

typedef mach_port_t host_t;
typedef uint32_t natural_t;
typedef uintptr_t vm_size_t;
typedef int host_flavor_t;
typedef int* host_info64_t;
typedef natural_t mach_msg_type_number_t;

#define HOST_VM_INFO64 4

struct vm_statistics64 {
  natural_t free_count;
  natural_t active_count;
  natural_t inactive_count;
  natural_t wire_count;
  uint64_t zero_fill_count;
  uint64_t reactivations;
  uint64_t pageins;
  uint64_t pageouts;
  uint64_t faults;
  uint64_t cow_faults;
  uint64_t lookups;
  uint64_t hits;
  uint64_t purges;
  natural_t purgeable_count;
  natural_t speculative_count;
  uint64_t decompressions;
  uint64_t compressions;
  uint64_t swapins;
  uint64_t swapouts;
  natural_t compressor_page_count;
  natural_t throttled_count;
  natural_t external_page_count;
  natural_t internal_page_count;
  uint64_t total_uncompressed_pages_in_compressor;
} __attribute__((aligned(8)));
typedef struct vm_statistics64 vm_statistics64_data_t;
#define HOST_VM_INFO64_COUNT ((mach_msg_type_number_t)(sizeof(vm_statistics64_data_t) / sizeof(int)))

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) host_t mach_host_self(void);
__attribute__((visibility("default"))) kern_return_t host_page_size(host_t host, vm_size_t* size);
// *count: in, the room in ints; out, what was written.
__attribute__((visibility("default"))) kern_return_t host_statistics64(host_t host, host_flavor_t flavor,
                                                                      host_info64_t info,
                                                                      mach_msg_type_number_t* count);

#ifdef __cplusplus
}
#endif
