// Byte streams over outside data. The first byte chooses what is fed:
//   0: a program of reads, peeks and seeks (the next 16 bytes) run on a
//      memory stream of the rest, through a 4 KiB ring; every byte read is
//      checked against the data
//   1: URL escaping and unescaping (escaping then unescaping gives the text)
//   2: a Netscape cookie file
//   3: a slice range, "slice://<input>@memory://..."
//   4: a hex:// URL
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/global.h"
#include "fuzz_engine.h"
#include "stream/network_options.h"
#include "stream/stream.h"
#include "ta/ta.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static void run_program(const uint8_t *prog, size_t prog_len, const uint8_t *data, size_t len)
{
    stream *s = stream_memory_open(fuzz_global(), (void *)data, (int)len);
    // A small ring, so that the data wraps around it.
    s->buffer_size = 4096;
    stream_drop_buffers(s);
    char buf[9000];
    for (size_t n = 0; n + 1 < prog_len; n += 2) {
        int64_t pos = stream_tell(s);
        int arg = prog[n + 1] * 37;
        switch (prog[n] % 5) {
        case 0: {
            int got = stream_read(s, buf, arg);
            check(got == (int)std::min<int64_t>(arg, std::max<int64_t>(0, (int64_t)len - pos)));
            check(!got || memcmp(buf, data + pos, got) == 0);
            break;
        }
        case 1: {
            int got = stream_read_peek(s, buf, arg);
            check(!got || memcmp(buf, data + pos, got) == 0);
            check(stream_tell(s) == pos);
            break;
        }
        case 2:
            if (stream_seek(s, pos - arg / 4))
                check(stream_tell(s) == std::max<int64_t>(0, pos - arg / 4));
            break;
        case 3:
            if (stream_seek(s, arg * 3))
                check(stream_tell(s) == arg * 3);
            break;
        case 4: {
            int c = stream_read_char(s);
            check(pos < (int64_t)len ? c == data[pos] : c == -256);
            break;
        }
        }
    }
    free_stream(s);
}

static void open_and_read(const std::string &url)
{
    stream *s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, fuzz_global());
    if (!s)
        return;
    bstr data = stream_read_complete(s, nullptr, 100000);
    ta_free(data.start);
    free_stream(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    void *ctx = ta_new_context(nullptr);
    char *text = fuzz_cstring(ctx, data, size);
    switch (mode % 5) {
    case 0: {
        size_t prog_len = std::min<size_t>(size, 16);
        run_program(data, prog_len, data + prog_len, size - prog_len);
        break;
    }
    case 1: {
        char *escaped = qv_url_escape(ctx, text, nullptr);
        char *back = qv_url_unescape(ctx, escaped);
        check(strcmp(back, text) == 0);
        qv_url_unescape_inplace(text);
        break;
    }
    case 2: {
        FILE *f = fopen("cookies.txt", "wb");
        if (f) {
            fwrite(data, 1, size, f);
            fclose(f);
            char *cookies = cookies_lavf(ctx, fuzz_global(), fuzz_global()->log, "cookies.txt");
            check(cookies != nullptr);
        }
        break;
    }
    case 3:
        open_and_read(std::string("slice://") + text + "@memory://0123456789abcdef");
        break;
    case 4:
        open_and_read(std::string("hex://") + text);
        break;
    }
    ta_free(ctx);
    return 0;
}
