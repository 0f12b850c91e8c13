// A small HTTP server for the stream tests, on 127.0.0.1 only. It prints
// its port on the first line of standard output, answers:
//   /data?size=N        N test bytes, with Range requests
//   /echo               the request's headers as JSON
//   /icy?title=HEX      an ICY stream whose metadata title is the given bytes
//   /silent             nothing at all (the connection stays open)
//   /requests           what it was asked so far, as JSON
// and exits by itself after a minute, or when its standard input closes.
import http from 'node:http';

const requests = [];

function testBytes(size) {
  const buf = Buffer.alloc(size);
  for (let n = 0; n < size; n++) buf[n] = (n * 7 + (n >> 8)) & 255;
  return buf;
}

function serveData(req, res, url) {
  const body = testBytes(Number(url.searchParams.get('size') || 1000));
  const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
  if (!range) {
    res.writeHead(200, { 'Content-Type': 'application/x-test', 'Content-Length': body.length, 'Accept-Ranges': 'bytes' });
    res.end(body);
    return;
  }
  const start = Number(range[1]);
  const end = range[2] ? Number(range[2]) : body.length - 1;
  if (start >= body.length) {
    res.writeHead(416, { 'Content-Range': `bytes */${body.length}` });
    res.end();
    return;
  }
  res.writeHead(206, {
    'Content-Type': 'application/x-test',
    'Content-Length': end - start + 1,
    'Content-Range': `bytes ${start}-${end}/${body.length}`,
    'Accept-Ranges': 'bytes',
  });
  res.end(body.subarray(start, end + 1));
}

// 16 bytes of audio, then a metadata block, twice; the title comes as raw bytes.
function serveIcy(req, res, url) {
  const title = Buffer.from(url.searchParams.get('title') || '', 'hex');
  const text = Buffer.concat([Buffer.from("StreamTitle='"), title, Buffer.from("';")]);
  const blocks = Math.ceil(text.length / 16);
  const meta = Buffer.alloc(1 + blocks * 16);
  meta[0] = blocks;
  text.copy(meta, 1);
  const audio = Buffer.alloc(16, 0x55);
  const wantsMeta = req.headers['icy-metadata'] === '1';
  res.writeHead(200, {
    'Content-Type': 'audio/mpeg',
    'icy-name': 'Test Radio',
    ...(wantsMeta ? { 'icy-metaint': '16' } : {}),
  });
  res.end(wantsMeta ? Buffer.concat([audio, meta, audio, Buffer.from([0]), audio]) : audio);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname !== '/requests') requests.push({ url: req.url, headers: req.headers });
  if (url.pathname === '/data') serveData(req, res, url);
  else if (url.pathname === '/echo') res.end(JSON.stringify(req.headers));
  else if (url.pathname === '/icy') serveIcy(req, res, url);
  else if (url.pathname === '/silent') {}
  else if (url.pathname === '/requests') res.end(JSON.stringify(requests));
  else {
    res.writeHead(404);
    res.end();
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 60000).unref();
