// The loadfile and loadlist commands of a real qov program over the JSON
// IPC: empty names are refused while the player runs on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { removeDir } from '../../../scripts/test-support/fixtures.mjs';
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
