// JSON parse and write throughput on a generated 1 MB document, against
// Node.js's JSON.parse and JSON.stringify on the same document in the same run.
// Prints the engine's MB/s and the ratio engine/Node (above 1: engine faster).
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

#include "misc/json.h"
#include "ta/ta.h"

namespace {

// A mixed document: objects of strings with escapes, integers, doubles,
// flags, nested arrays, until it is at least 1 MB.
std::string make_document()
{
    std::string doc = "[";
    unsigned seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; doc.size() < 1000000; i++) {
        if (i)
            doc += ",";
        char buf[512];
        snprintf(buf, sizeof(buf),
                 "{\"id\":%d,\"name\":\"item %u \\\"quoted\\\" \\u00e9t\\u00e9\",\"value\":%.17g,"
                 "\"active\":%s,\"tags\":[\"a\",\"bb\",\"ccc\"],\"nested\":{\"x\":%u,\"y\":[%u,%u,null]}}",
                 i, next() % 100000, (next() % 1000000) / 7.0, (next() & 1) ? "true" : "false",
                 next() % 1000, next() % 100, next() % 100);
        doc += buf;
    }
    doc += "]";
    return doc;
}

double best_ms(int runs, auto &&fn)
{
    double best = 1e99;
    for (int n = 0; n < runs; n++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best)
            best = ms;
    }
    return best;
}

} // namespace

int main()
{
    const int runs = 15;
    std::string doc = make_document();
    double mb = doc.size() / 1e6;

    char path[] = "/tmp/engine_json_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, doc.data(), doc.size()) != (ssize_t)doc.size()) {
        fprintf(stderr, "cannot write the document\n");
        return 1;
    }
    close(fd);

    // Engine: parse (in place, so each run parses a fresh copy) and write.
    double parse_ms = best_ms(runs, [&] {
        char *text = ta_xstrdup(nullptr, doc.c_str());
        char *p = text;
        qov_node node;
        if (json_parse(text, &node, &p, 100) < 0)
            abort();
        ta_free(text);
    });
    char *text = ta_xstrdup(nullptr, doc.c_str());
    char *p = text;
    qov_node node;
    if (json_parse(text, &node, &p, 100) < 0)
        abort();
    size_t written = 0;
    double write_ms = best_ms(runs, [&] {
        char *out = nullptr;
        if (json_write(&out, &node) < 0)
            abort();
        written = strlen(out);
        ta_free(out);
    });
    ta_free(text);

    // Node.js on the same file.
    std::string cmd = "node -e '"
                      "const fs=require(\"fs\");const s=fs.readFileSync(process.argv[1],\"utf8\");"
                      "const best=(f)=>{let b=1e99;for(let i=0;i<" + std::to_string(runs) + ";i++){"
                      "const t=process.hrtime.bigint();f();const ms=Number(process.hrtime.bigint()-t)/1e6;"
                      "if(ms<b)b=ms;}return b;};"
                      "let v;const p=best(()=>{v=JSON.parse(s);});const w=best(()=>JSON.stringify(v));"
                      "console.log(p+\" \"+w);' " + std::string(path);
    FILE *f = popen(cmd.c_str(), "r");
    double node_parse_ms = 0, node_write_ms = 0;
    bool ok = f && fscanf(f, "%lf %lf", &node_parse_ms, &node_write_ms) == 2;
    if (f)
        pclose(f);
    unlink(path);
    if (!ok) {
        fprintf(stderr, "node did not report its times\n");
        return 1;
    }

    printf("document: %.2f MB (written back: %.2f MB)\n", mb, written / 1e6);
    printf("json_parse: %.2f ms (%.0f MB/s)  JSON.parse: %.2f ms  ratio %.2f\n", parse_ms,
           mb / parse_ms * 1000, node_parse_ms, node_parse_ms / parse_ms);
    printf("json_write: %.2f ms (%.0f MB/s)  JSON.stringify: %.2f ms  ratio %.2f\n", write_ms,
           mb / write_ms * 1000, node_write_ms, node_write_ms / write_ms);
    return 0;
}
