// The terminal status line under the "tct" video output, as a terminal shows
// it: the qov program runs in a tmux pane (a real pseudo-terminal and a
// terminal model), driven over IPC, and the pane's text is read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { ffmpegClip, tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, qov, request, until } from '../../input/test/ipc_client.mjs';

const hasTmux = spawnSync('tmux', ['-V']).status === 0;
const status = (state) => `${state}, with a long status text`;

test('text after a picture replaces the whole status line', { skip: !hasTmux && 'tmux is not installed' }, async (t) => {
  const clip = ffmpegClip(['-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=10:duration=60', '-c:v', 'libx264'], '.mkv');
  const dir = tempDir('qov-tct');
  const sock = path.join(dir, 'ipc.sock');
  // A tmux server of this test alone, on its own socket.
  const tmux = (...args) => spawnSync('tmux', ['-S', path.join(dir, 'tmux.sock'), ...args], { encoding: 'utf8' });
  t.after(() => tmux('kill-server'));
  const player = [qov, '--no-config', '--vo=tct', '--ao=null', '--pause', `--input-ipc-server=${sock}`,
    '--term-status-msg=${?pause==yes:paused}${?pause==no:playing}, with a long status text', clip];
  const quoted = player.map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const started = tmux('new-session', '-d', '-x', '80', '-y', '24', '-e', `QOV_HOME=${dir}`, `${quoted}; sleep 600`);
  assert.equal(started.status, 0, started.stderr);
  const pane = (...opts) => tmux('capture-pane', '-p', ...opts).stdout;
  const rows = () => pane().split('\n').map((l) => l.trimEnd());
  const picture = () => pane('-e').split('\n').filter((l) => l.includes('\u2584')).join('\n');

  assert.ok(await until(() => fs.existsSync(sock) && rows().includes(status('paused'))), pane());
  const c = await connect(sock);
  // One frame step: the status is drawn, then the new picture, which leaves
  // the cursor at the start of the status line.
  const first = picture();
  c.send(request({ command: ['frame-step'] }));
  assert.equal((await c.next()).error, 'success');
  assert.ok(await until(() => picture() !== first && rows().includes(status('paused'))), pane());
  // A message shorter than the status line takes its place.
  c.send(request({ command: ['print-text', 'hi'] }));
  assert.equal((await c.next()).error, 'success');
  assert.ok(await until(() => rows().some((r) => r.startsWith('hi'))), pane());
  // Below the picture: a status drawn while a picture was being painted
  // (the step's "playing") lands inside it until the next picture.
  const belowPicture = () => {
    const all = rows();
    return all.slice(all.findLastIndex((r) => r.includes('\u2584')) + 1);
  };
  assert.deepEqual(belowPicture().filter((r) => r.startsWith('hi') || r.includes('status text')), ['hi', status('paused')],
    pane());

  c.send(request({ command: ['set_property', 'pause', false] }));
  assert.equal((await c.next()).error, 'success');
  // Playing, the next pictures leave one status line: the paused one and the
  // message above it go (on a busy machine that may take a picture or two).
  const statusRows = () => rows().filter((r) => r.includes('status text'));
  assert.ok(await until(() => statusRows().length === 1 && statusRows()[0] === status('playing')), pane());
  c.send(request({ command: ['quit'] }));
});
