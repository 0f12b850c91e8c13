// Who may send: the kernel-proven sender of every message is checked against
// the process the host named for its token. A third process, forged tokens,
// malformed messages and a later process that got a permitted process's id.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { collectReturns, killPeers, startPeer, waitFor } from './transport_support.mjs';

afterEach(killPeers);

const counts = async (receiver) => {
  const [d] = await receiver.call('diagnostics');
  return [d.received, d.rejected];
};

test('only the process named for a token gets its frames in; pid 0 withdraws it', async () => {
  const [receiver, owner, third] = await Promise.all([startPeer(), startPeer(), startPeer()]);
  const name = await receiver.call('createReceiver');
  await receiver.call('allowSource', name, 'deck', owner.pid);
  const send = (peer, token, sequence) => peer.call('sendFrame', name, token, sequence, sequence, true, 8, 8, sequence);

  await send(owner, 'deck', 1);
  await send(third, 'deck', 2);    // the right token from the wrong process
  await send(third, 'forged', 3);  // a token nobody allowed
  await waitFor(() => counts(receiver), (c) => c[0] + c[1] === 3);
  await receiver.call('allowSource', name, 'deck', 0);
  await send(owner, 'deck', 4);
  await waitFor(() => counts(receiver), (c) => c[1] === 3);
  await receiver.call('allowSource', name, 'deck', owner.pid);
  await send(owner, 'deck', 5);
  await waitFor(() => counts(receiver), (c) => c[0] === 2);

  // Counted when queued; handed to onFrame a moment later.
  const delivered = await waitFor(() => receiver.call('delivered'), (d) => d.length === 2);
  assert.deepEqual(delivered.map((f) => [f.sequence, f.senderPid]), [[1, owner.pid], [5, owner.pid]]);
  assert.deepEqual(await counts(receiver), [2, 3]);
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), owner.close(), third.close()]);
});

test('malformed frame messages are refused; well-formed refused ones go back to their sender', async () => {
  const [receiver, sender] = await Promise.all([startPeer(), startPeer()]);
  const name = await receiver.call('createReceiver');
  await receiver.call('allowSource', name, 'probe', sender.pid);
  const surface = { width: 16, height: 16 };
  const base = { token: 'probe', reply: true, surface };
  // [what, spec, delivered, returned]
  const cases = [
    ['63-byte token', { token: 'p'.repeat(63) }, false, false],
    ['return id', { id: 0x5a545633 }, false, false],
    ['size 128', { size: 128 }, false, false],
    ['size 120', { size: 120 }, false, false],
    ['not complex', { bits: 0x1413 }, false, false],
    ['no descriptor', { descriptorCount: 0 }, false, false],
    ['64-byte token', { token: Buffer.alloc(64, 0x70) }, false, false],
    ['no surface in the descriptor', { surface: null }, false, true],
    ['RGBA surface', { surface: { ...surface, format: 0x52474241 } }, false, true],
    ['token nobody allowed', { token: 'nobody' }, false, true],
    ['valid', {}, true, false],
  ];
  await receiver.call('allowSource', name, 'p'.repeat(63), sender.pid);
  cases[0][2] = true;  // allowed as well, so it is delivered
  let sequence = 100;
  for (const [what, spec] of cases) {
    const status = await sender.call('sendRaw', name, { ...base, ...spec, sequence: ++sequence, generation: sequence });
    assert.equal(status, 0, what);
  }
  const expectedDelivered = cases.map((c, i) => [c, 101 + i]).filter(([c]) => c[2]).map(([, s]) => s);
  const expectedReturns = cases.map((c, i) => [c, 101 + i]).filter(([c]) => c[3]).map(([, s]) => s);
  await waitFor(() => counts(receiver), (c) => c[0] + c[1] === cases.length);
  assert.deepEqual(await counts(receiver), [expectedDelivered.length, cases.length - expectedDelivered.length]);
  const delivered = await waitFor(() => receiver.call('delivered'), (d) => d.length === expectedDelivered.length);
  assert.deepEqual(delivered.map((f) => f.sequence), expectedDelivered);
  const returns = await collectReturns(sender, expectedReturns.length);
  assert.deepEqual(returns, expectedReturns, 'delivered and structurally broken frames are not returned');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

test('a native source keeps the first of two frames with one generation and returns the rest at once', async () => {
  const [receiver, sender] = await Promise.all([startPeer(), startPeer()]);
  const name = await receiver.call('createReceiver');
  await receiver.call('openNativeSource', name, 'cam', sender.pid);
  const frame = { token: 'cam', reply: true, surface: { width: 8, height: 8 } };
  for (const [sequence, generation] of [[1, 5], [2, 5], [3, 4], [4, 6]])
    assert.equal(await sender.call('sendRaw', name, { ...frame, sequence, generation }), 0);
  await waitFor(() => counts(receiver), (c) => c[0] + c[1] === 4);
  assert.deepEqual(await counts(receiver), [2, 2]);
  const seen = await waitFor(() => receiver.call('seen', 'cam'), (s) => s.at(-1)?.generation === 6);
  assert.ok(seen.every((f) => f.generation === 5 || f.generation === 6));
  assert.deepEqual(await collectReturns(sender, 2), [2, 3]);
  await receiver.call('closeNativeSource', name, 'cam');
  assert.deepEqual(await collectReturns(sender, 2), [1, 4], 'closing returns the rest');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

// A later process that gets the permitted process's id (made to happen with
// the kernel's next-pid control) is not the permitted process.
test('a process that reuses a permitted pid is refused', async (t) => {
  const control = '/proc/sys/kernel/ns_last_pid';
  try {
    fs.accessSync(control, fs.constants.W_OK);
  } catch {
    t.skip('the next process id cannot be chosen here');
    return;
  }
  const receiver = await startPeer();
  const name = await receiver.call('createReceiver');
  let impostor = null;
  for (let attempt = 0; attempt < 10 && !impostor; attempt++) {
    const owner = spawn('sleep', ['60'], { stdio: 'ignore' });
    await receiver.call('allowSource', name, 'deck', owner.pid);
    // The kernel keeps start times in clock ticks (10 ms): a process started
    // within the same tick as the owner could not be told from it, so the
    // owner lives a little longer than that (a real reuse of a pid takes
    // the whole pid space to wrap, far longer).
    await new Promise((resolve) => setTimeout(resolve, 30));
    owner.kill('SIGKILL');
    await new Promise((resolve) => owner.once('exit', resolve));
    try {
      fs.writeFileSync(control, String(owner.pid - 1));
    } catch {
      break;
    }
    const candidate = await startPeer();
    if (candidate.pid === owner.pid) impostor = candidate;
    else await candidate.kill();
  }
  if (!impostor) {
    await receiver.call('closeReceiver', name);
    await receiver.close();
    t.skip('other processes kept taking the id');
    return;
  }
  assert.equal((await impostor.call('sendFrame', name, 'deck', 1, 1, true, 8, 8, 1)).sent, true);
  await waitFor(() => counts(receiver), (c) => c[1] === 1);
  assert.deepEqual(await counts(receiver), [0, 1]);
  assert.deepEqual(await receiver.call('delivered'), []);
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), impostor.close()]);
});
