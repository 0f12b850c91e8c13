// Command arguments through the JSON IPC and through input.conf bindings of
// a real qov program: variable-argument commands without a repeated value,
// the argument count of arrays, and a comment after a trailing ";".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { removeDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, request, startPlayer, tmpDir, until } from './ipc_client.mjs';

// A program that takes no argument and leaves a file beside itself.
function markerScript(dir) {
  const script = path.join(dir, 'mark.sh');
  fs.writeFileSync(script, '#!/bin/sh\ntouch "$0.ran"\n', { mode: 0o755 });
  return { script, ran: `${script}.ran` };
}

// Each variable-argument command with nothing for its repeated argument:
// how the player shows it ran (checked after the command), keyed by the
// input.conf key bound to the same text.
function cases(script, ran, client) {
  return [
    { key: 'a', args: ['run', script], ran: async () => until(() => fs.existsSync(ran), 10000) },
    {
      key: 'b', args: ['cycle-values', 'volume', '50'],
      // A bound key's command runs after "keypress" has answered: the
      // volume is read until it changes (or ten seconds pass).
      ran: async (c) => {
        const end = Date.now() + 10000;
        for (;;) {
          c.send(request({ command: ['get_property', 'volume'], request_id: 90 }));
          if ((await c.next()).data === 50) return true;
          if (Date.now() > end) return false;
          await new Promise((resolve) => setTimeout(resolve, 25));
        }
      },
    },
    { key: 'c', args: ['script-message-to', client], ran: async (c) => (await c.event('client-message')).args.length === 0 },
    { key: 'd', args: ['script-message'], ran: async (c) => (await c.event('client-message')).args.length === 0 },
  ];
}

async function reset(c, ran) {
  fs.rmSync(ran, { force: true });
  c.send(request({ command: ['set_property', 'volume', 100], request_id: 91 }));
  assert.equal((await c.next()).error, 'success');
}

test('variable-argument commands run without a repeated value, over IPC and from input.conf', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const { script, ran } = markerScript(dir);
  // The first IPC connection's client name.
  const table = cases(script, ran, 'ipc_0');
  const conf = path.join(dir, 'input.conf');
  fs.writeFileSync(conf, table.map((t) => `${t.key} ${t.args.join(' ')}\n`).join(''));
  const p = await startPlayer('program', sock, [`--input-conf=${conf}`]);
  const c = await connect(sock);
  c.send(request({ command: ['client_name'], request_id: 99 }));
  assert.equal((await c.next()).data, 'ipc_0');
  for (const [n, t] of table.entries()) {
    await reset(c, ran);
    c.send(request({ command: t.args, request_id: n }));
    assert.deepEqual(await c.next(), { request_id: n, error: 'success' }, t.args.join(' '));
    assert.ok(await t.ran(c), `${t.args.join(' ')} over IPC`);

    await reset(c, ran);
    c.send(request({ command: ['keypress', t.key], request_id: 100 + n }));
    assert.equal((await c.next()).error, 'success');
    assert.ok(await t.ran(c), `${t.args.join(' ')} bound to ${t.key}`);
  }
  assert.doesNotMatch(p.log(), /Invalid command for key binding/);

  // The arguments before the repeated one stay required, and a handler
  // still refuses too few values.
  const refused = [
    { args: ['run'], error: 'invalid parameter' },
    { args: ['script-message-to'], error: 'invalid parameter' },
    { args: ['cycle-values', 'volume'], error: 'invalid parameter' },
    { args: ['cycle-values', '!reverse', 'volume'], error: 'error running command' },
  ];
  for (const [n, r] of refused.entries()) {
    c.send(request({ command: r.args, request_id: 200 + n }));
    assert.deepEqual(await c.next(), { request_id: 200 + n, error: r.error }, r.args.join(' '));
  }
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});

test('arrays take any number of arguments; a comment after a trailing ";" is kept', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const conf = path.join(dir, 'input.conf');
  fs.writeFileSync(conf, 'y seek 5 ; # jump2\nz seek 7 # jump3\n');
  const p = await startPlayer('program', sock, [`--input-conf=${conf}`]);
  const c = await connect(sock);

  const many = Array.from({ length: 150 }, (_, n) => `v${n}`);
  c.send(request({ command: ['script-message', ...many], request_id: 1 }));
  assert.equal((await c.next()).error, 'success');
  assert.deepEqual((await c.event('client-message')).args, many);

  c.send(request({ command: ['get_property', 'input-bindings'], request_id: 2 }));
  const binds = (await c.next()).data;
  const find = (key) => binds.find((b) => b.key === key && !b.is_weak);
  assert.deepEqual([find('y').cmd, find('y').comment], ['seek 5', 'jump2']);
  assert.deepEqual([find('z').cmd, find('z').comment], ['seek 7', 'jump3']);
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});
