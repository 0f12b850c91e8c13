// The loadfile and loadlist commands of a real qov program over the JSON
// IPC: empty names are refused while the player runs on, and replacing the
// playing file saves its position for the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { ffmpegClip, removeDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, request, startPlayer, tmpDir } from '../../input/test/ipc_client.mjs';

test('an empty name fails loadfile and loadlist; the player keeps running', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock);
  const c = await connect(sock);
  const cases = [['loadfile', ''], ['loadfile', '', 'append'], ['loadfile', '', 'append-play'], ['loadlist', '']];
  for (const [n, command] of cases.entries()) {
    c.send(request({ command, request_id: n }));
    assert.deepEqual(await c.next(), { request_id: n, error: 'error running command' }, command.join(' '));
  }
  c.send(request({ command: ['get_property', 'playlist-count'], request_id: 9 }));
  assert.deepEqual(await c.next(), { request_id: 9, error: 'success', data: 0 });
  c.send(request({ command: ['quit'] }));
  assert.equal(await p.exited, 0);
  removeDir(dir);
});

// Plays `clip` paused at the position `at`, then replaces it with `next`.
async function replaceAt(c, clip, at, next) {
  c.send(request({ command: ['loadfile', clip], request_id: 1 }));
  assert.equal((await c.next()).error, 'success');
  await c.event('playback-restart');
  c.send(request({ command: ['seek', at, 'absolute'], request_id: 2 }));
  assert.equal((await c.next()).error, 'success');
  await c.event('playback-restart');
  c.send(request({ command: ['loadfile', next, 'replace'], request_id: 3 }));
  assert.equal((await c.next()).error, 'success');
  await c.event('file-loaded');
}

test('loadfile replace saves the position of the file it replaces', async () => {
  const make = (rate) => ffmpegClip(['-f', 'lavfi', '-i', `testsrc2=size=64x48:rate=${rate}:duration=10`,
    '-c:v', 'libx264'], '.mp4');
  const [a, b] = [make(10), make(12)];
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const opts = ['--vo=null', '--ao=null', '--pause', '--save-position-on-quit', `--watch-later-dir=${dir}/later`];
  const first = await startPlayer('program', sock, opts);
  const c = await connect(sock);
  await replaceAt(c, a, 6, b);
  // The player ends without saving anything more for the first file.
  first.child.kill('SIGKILL');
  await first.exited;
  c.end();

  const sock2 = path.join(dir, 'ipc2.sock');
  const second = await startPlayer('program', sock2, opts);
  const c2 = await connect(sock2);
  c2.send(request({ command: ['loadfile', a], request_id: 1 }));
  assert.equal((await c2.next()).error, 'success');
  await c2.event('playback-restart');
  c2.send(request({ command: ['get_property', 'time-pos'], request_id: 2 }));
  const pos = (await c2.next()).data;
  assert.ok(Math.abs(pos - 6) < 0.5, `resumed at ${pos}`);
  c2.send(request({ command: ['quit'] }));
  await second.exited;
  removeDir(dir);
});
