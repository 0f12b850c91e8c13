// The terminal status line under the "tct" video output, as a terminal shows
// it: the qov program runs in a tmux pane (a real pseudo-terminal and a
// terminal model), and the pane's text is read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { ffmpegClip, tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, qov, request, until } from '../../input/test/ipc_client.mjs';

const hasTmux = spawnSync('tmux', ['-V']).status === 0;

test('a shorter status line leaves nothing of the longer one before it', { skip: !hasTmux && 'tmux is not installed' }, async (t) => {
  const clip = ffmpegClip(['-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=10:duration=60', '-c:v', 'libx264'], '.mkv');
  const dir = tempDir('qov-tct');
  const sock = path.join(dir, 'ipc.sock');
  // A tmux server of this test alone, on its own socket.
  const tmux = (...args) => spawnSync('tmux', ['-S', path.join(dir, 'tmux.sock'), ...args], { encoding: 'utf8' });
  t.after(() => tmux('kill-server'));
  const player = [qov, '--no-config', '--vo=tct', '--ao=null', `--input-ipc-server=${sock}`,
    '--term-status-msg=${?pause==yes:paused with a long status text}${?pause==no:playing}', clip];
  const quoted = player.map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const started = tmux('new-session', '-d', '-x', '80', '-y', '24', '-e', `QOV_HOME=${dir}`, `${quoted}; sleep 600`);
  assert.equal(started.status, 0, started.stderr);
  const pane = () => tmux('capture-pane', '-p').stdout;
  assert.ok(await until(() => fs.existsSync(sock)), pane());
  const c = await connect(sock);
  const statusRows = () => pane().split('\n').map((l) => l.trim()).filter((l) => /paused|playing|status text/.test(l));
  for (const [pause, want] of [[true, 'paused with a long status text'], [false, 'playing']]) {
    c.send(request({ command: ['set_property', 'pause', pause] }));
    assert.equal((await c.next()).error, 'success');
    assert.ok(await until(() => statusRows().includes(want), 30000), pane());
    assert.deepEqual(statusRows(), [want], pane());
  }
  c.send(request({ command: ['quit'] }));
});
