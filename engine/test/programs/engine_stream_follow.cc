// Reads a file that another process appends to, through a stream: opens it,
// creates the marker file (the writer starts appending once it exists),
// waits until the file has grown past the size it had at open, then reads to
// the end and prints "bytes <count>".
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    qv_time_init();
    qov_global global = {};
    qv_msg_init(&global);
    QVOpts opts = {};
    qv_msg_update_msglevels(&global, &opts);
    stream *s = stream_create(argv[1], STREAM_ORIGIN_DIRECT, nullptr, &global);
    if (!s)
        return 1;
    int64_t size_at_open = stream_get_size(s);
    int marker = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker < 0)
        return 1;
    close(marker);
    struct stat st;
    for (int n = 0; n < 6000 && stat(argv[1], &st) == 0 && st.st_size <= size_at_open; n++)
        usleep(10000);
    long long total = 0;
    char buf[4096];
    int n;
    while ((n = stream_read(s, buf, sizeof(buf))) > 0)
        total += n;
    free_stream(s);
    printf("bytes %lld\n", total);
    qv_msg_uninit(&global);
    return 0;
}
