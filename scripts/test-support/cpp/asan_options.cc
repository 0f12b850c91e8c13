// How AddressSanitizer runs in the programs of an address-sanitizer build
// that carry this file.
// Its hook on __tls_get_addr records each thread's blocks of dynamic TLS
// (that of libraries loaded with dlopen, such as the LLVM that Mesa's
// software OpenGL driver loads) for the leak check at exit to scan. The
// range of a block glibc allocated with malloc is guessed from a header
// taken to sit before any block that starts 16 bytes past a page; a malloc
// block there has the allocator's own chunk header in front instead, the
// range read from it is not memory, and the leak check dies on it ("Tracer
// caught signal 11", "LeakSanitizer has encountered a fatal error"). Where
// a block lands depends on the allocations before it, so a loaded machine
// moves it there now and then. Without the hook the check still reaches
// those blocks through the dynamic loader's records, and what they point to.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
