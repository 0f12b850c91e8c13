// Every IPC request is answered: unobserving, and results that JSON cannot
// hold (the byte array of screenshot-raw), synchronous and asynchronous. And
// the qov program serving them runs no input-source thread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { ffmpegClip, removeDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, request, startPlayer, tmpDir, until } from './ipc_client.mjs';

test('unobserve_property is answered, whatever the number of observers removed', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock);
  const c = await connect(sock);
  c.send(request({ command: ['observe_property', 3, 'volume'], request_id: 1 }));
  assert.deepEqual(await c.next(), { request_id: 1, error: 'success' });
  const cases = [
    { id: 3, what: 'one observer' },
    { id: 3, what: 'none left' },
    { id: 99, what: 'an id never used' },
  ];
  for (const [n, { id, what }] of cases.entries()) {
    c.send(request({ command: ['unobserve_property', id], request_id: 10 + n }));
    assert.deepEqual(await c.next(5000), { request_id: 10 + n, error: 'success' }, what);
  }
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});

test('a result JSON cannot hold is answered with "not supported"; the connection stays', async () => {
  const clip = ffmpegClip(['-f', 'lavfi', '-i', 'testsrc2=size=64x48:rate=10:duration=5', '-c:v', 'libx264'], '.mkv');
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock, ['--vo=null', '--ao=null', '--pause']);
  const c = await connect(sock);
  // Once the first frame is shown a screenshot can be taken.
  c.send(request({ command: ['loadfile', clip] }));
  assert.equal((await c.next()).error, 'success');
  await c.event('playback-restart');
  c.send(request({ command: ['screenshot-raw'], request_id: 7 }));
  assert.deepEqual(await c.next(10000), { request_id: 7, error: 'not supported' });
  c.send(request({ command: ['screenshot-raw', 'video', 'rgba'], request_id: 8, async: true }));
  assert.deepEqual(await c.next(10000), { request_id: 8, error: 'not supported' });
  assert.ok(await until(() => p.log().split('Encoding error').length - 1 === 2, 10000), p.log());
  c.send(request({ command: ['get_property', 'pause'], request_id: 10 }));
  assert.deepEqual(await c.next(), { data: true, request_id: 10, error: 'success' });
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});

test('the qov program runs its IPC threads and no input-source thread', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock);
  const c = await connect(sock);
  c.send(request({ command: ['client_name'], request_id: 1 }));
  assert.equal((await c.next()).request_id, 1);
  const task = `/proc/${p.child.pid}/task`;
  const names = fs.readdirSync(task).map((t) => fs.readFileSync(path.join(task, t, 'comm'), 'utf8').trim());
  assert.ok(names.includes('ipc/socket'), names.join(', '));
  assert.ok(!names.includes('input'), names.join(', '));
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});
