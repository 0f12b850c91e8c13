// JSON IPC against real players: the qov program and an embedding program,
// driven by a Node client over the Unix socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, qov, request, sleep, startPlayer, tmpDir, until } from './ipc_client.mjs';

for (const kind of ['program', 'embedded']) {
  test(`requests and replies (${kind})`, async () => {
    const dir = tmpDir();
    const sock = path.join(dir, 'ipc.sock');
    const p = await startPlayer(kind, sock);
    const c = await connect(sock);

    c.send(request({ command: ['get_property', 'volume'], request_id: 7 }));
    assert.deepEqual(await c.next(), { data: 100, request_id: 7, error: 'success' });

    c.send(request({ command: ['set_property', 'pause'] }));
    assert.deepEqual(await c.next(), { request_id: 0, error: 'invalid parameter' });

    // A text line runs and gets no reply: the next reply is for the request after it.
    c.send('set volume 50\n' + request({ command: ['get_property', 'volume'], request_id: 2 }));
    const after = await c.next();
    assert.equal(after.request_id, 2);

    c.send(request({ command: ['ignore'], async: true, request_id: 5 }));
    assert.deepEqual(await c.next(), { request_id: 5, error: 'success', data: null });

    // Two requests in one write are answered in order.
    c.send(request({ command: ['client_name'], request_id: 10 }) + request({ command: ['get_version'], request_id: 11 }));
    assert.equal((await c.next()).request_id, 10);
    assert.equal((await c.next()).request_id, 11);

    // A partial line waits for its newline.
    const half = request({ command: ['get_time_us'], request_id: 12 });
    c.send(half.slice(0, 10));
    await sleep(200);
    assert.equal(c.pending(), 0);
    c.send(half.slice(10));
    assert.equal((await c.next()).request_id, 12);

    c.send('{"command": [\n');
    assert.deepEqual(await c.next(), { request_id: 0, error: 'invalid parameter' });
    c.send(request({ command: ['enable_event', 'no-such-event'], request_id: 13 }));
    assert.deepEqual(await c.next(), { request_id: 13, error: 'invalid parameter' });
    c.send(request({ command: ['get_property', 'volume'], request_id: 'x' }));
    assert.equal((await c.next()).request_id, 'x');

    c.send(request({ command: ['observe_property', 1, 'mute'], request_id: 14 }));
    assert.deepEqual(await c.next(), { request_id: 14, error: 'success' });
    assert.deepEqual(await c.event('property-change'), { event: 'property-change', id: 1, name: 'mute', data: false });
    c.send(request({ command: ['set_property', 'mute', true] }));
    assert.deepEqual(await c.next(), { request_id: 0, error: 'success' });
    assert.deepEqual(await c.event('property-change'), { event: 'property-change', id: 1, name: 'mute', data: true });

    // A line over 1 MiB is answered with an error; the connection lives on.
    c.send('{"command": ["' + 'x'.repeat(1100000) + '"]}\n');
    assert.deepEqual(await c.next(), { request_id: 0, error: 'invalid parameter' });
    c.send(request({ command: ['client_name'], request_id: 15 }));
    assert.equal((await c.next()).request_id, 15);

    assert.equal(fs.statSync(sock).mode & 0o777, 0o600);
    c.send(request({ command: ['quit', 7] }));
    const code = await p.exited;
    if (kind === 'program') assert.equal(code, 7);
    else assert.equal(code, 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });
}

test('a regular file at the socket path stays', async () => {
  const dir = tmpDir();
  const file = path.join(dir, 'not-a-socket');
  fs.writeFileSync(file, 'keep me');
  const p = spawn(qov, ['--no-config', '--idle=yes', `--input-ipc-server=${file}`]);
  let log = '';
  p.stderr.on('data', (d) => { log += d; });
  p.stdout.on('data', (d) => { log += d; });
  await until(() => log.includes('Could not bind IPC socket'));
  p.kill('SIGTERM');
  await new Promise((r) => p.on('exit', r));
  assert.match(log, /Could not bind IPC socket/);
  assert.equal(fs.readFileSync(file, 'utf8'), 'keep me');
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a connection on a given descriptor ends the player with it', async () => {
  const p = spawn(qov, ['--no-config', '--idle=yes', '--input-ipc-client=fd://3'], { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] });
  const exited = new Promise((r) => p.on('exit', r));
  const s = p.stdio[3];
  let buf = '';
  s.on('data', (d) => { buf += d; });
  s.write(request({ command: ['client_name'], request_id: 3 }));
  const reply = () => buf.split('\n').filter((l) => l).map((l) => JSON.parse(l)).find((l) => l.request_id === 3);
  await until(() => reply());
  assert.deepEqual(reply(), { data: 'ipc', request_id: 3, error: 'success' });
  s.end();
  assert.equal(typeof await exited, 'number');
});

test('a new input-ipc-server path moves the listener', async () => {
  const dir = tmpDir();
  const first = path.join(dir, 'a.sock');
  const second = path.join(dir, 'b.sock');
  const p = await startPlayer('program', first);
  const c = await connect(first);
  c.send(request({ command: ['set_property', 'input-ipc-server', second], request_id: 1 }));
  assert.equal((await c.next()).error, 'success');
  await until(() => fs.existsSync(second));
  const c2 = await connect(second);
  c2.send(request({ command: ['client_name'], request_id: 2 }));
  assert.equal((await c2.next()).request_id, 2);
  await assert.rejects(connect(first).then((x) => { x.send(request({ command: ['client_name'] })); return x.next(1000); }));
  c2.send(request({ command: ['quit'] }));
  await p.exited;
  fs.rmSync(dir, { recursive: true, force: true });
});

// Node cannot reach abstract socket names; a small Python client can. It
// waits (up to 60 s) for the player to start listening.
function abstractClient(name, opts = {}) {
  const script = `import socket, time
for attempt in range(1200):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(b"\\0${name}")
        break
    except ConnectionRefusedError:
        s.close()
        time.sleep(0.05)
# A refused peer may see the close at the send or at the read.
try:
    s.send(b'{"command": ["client_name"], "request_id": 1}\\n')
    print("reply" if s.recv(200) else "closed")
except (BrokenPipeError, ConnectionResetError):
    print("closed")`;
  const child = spawn('python3', ['-c', script], opts);
  let res = '', err = '';
  child.stdout.on('data', (d) => { res += d; });
  child.stderr.on('data', (d) => { err += d; });
  // A client that failed answers with its error, so a failing check shows why.
  return new Promise((r) => child.on('exit', () => r(res.trim() || `client failed: ${err}`)));
}

test('a peer of another user is refused', { skip: process.getuid() !== 0 && 'needs root' }, async () => {
  const name = `qov-ipc-peer-${process.pid}`;
  const p = spawn(qov, ['--no-config', '--idle=yes', `--input-ipc-server=@${name}`]);
  let log = '';
  p.stderr.on('data', (d) => { log += d; });
  p.stdout.on('data', (d) => { log += d; });
  const exited = new Promise((r) => p.on('exit', r));
  await sleep(300);
  assert.equal(await abstractClient(name, { uid: 65534, gid: 65534 }), 'closed');
  await until(() => log.includes('another user'));
  assert.match(log, /Refusing IPC client of another user/);
  // The player's own user is still served.
  assert.equal(await abstractClient(name), 'reply');
  p.kill('SIGTERM');
  await exited;
});
