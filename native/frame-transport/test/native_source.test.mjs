// A publisher in one process feeds a native source in another: real Node.js
// processes, the host's values (service name, token, pid) carried between
// them by the test.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { killPeers, startPeer, waitFor, waitForSettled } from './transport_support.mjs';

afterEach(killPeers);

const BOOTSTRAP_UNKNOWN_SERVICE = 1102;

async function pair() {
  const receiver = await startPeer();
  const sender = await startPeer();
  const name = await receiver.call('createReceiver');
  await sender.call('ring', 64, 36, 8);
  return { receiver, sender, name, state: () => sender.call('publisherState') };
}

function assertIntactAndOrdered(seen, written) {
  let previous = 0;
  for (const frame of seen) {
    assert.equal(frame.stamp, frame.generation, 'every pixel of the received frame is the sent one');
    assert.ok(frame.generation > previous && written.includes(frame.generation));
    previous = frame.generation;
  }
}

test('publisher frames reach the native source intact, three at most in flight, every one returned', async () => {
  const { receiver, sender, name, state } = await pair();
  await receiver.call('openNativeSource', name, 'camera-1', sender.pid);
  await sender.call('startPublisher', name, 'camera-1');
  const { generations, maxInFlight } = await sender.call('writeFrames', 30, 4);
  assert.ok(generations.every((g) => g > 0));
  assert.ok(maxInFlight <= 3, `in flight ${maxInFlight}`);

  const seen = await waitFor(() => receiver.call('seen', 'camera-1'), (s) => s.at(-1)?.generation === generations.at(-1));
  assertIntactAndOrdered(seen, generations);
  // The provider keeps its current and previous frame; the rest went back.
  const resting = await waitFor(state, (s) => s.forwardedFrames - s.returnedFrames === 2);
  const [diagnostics] = await receiver.call('diagnostics');
  assert.equal(diagnostics.received, resting.forwardedFrames);
  assert.equal(diagnostics.rejected, 0);

  await receiver.call('closeNativeSource', name, 'camera-1');
  const closed = await waitFor(state, (s) => s.returnedFrames === s.forwardedFrames);
  assert.deepEqual([closed.running, closed.nativeStatus, closed.overdueFrames], [true, 0, 0]);

  // Once the name is gone, the next frame's look-up fails and sending ends.
  await receiver.call('closeReceiver', name);
  await sender.call('writeFrames', 1, 5);
  const failed = await waitFor(state, (s) => s.nativeStatus !== 0);
  assert.deepEqual([failed.running, failed.nativeStatus, failed.forwardedFrames], [true, BOOTSTRAP_UNKNOWN_SERVICE, closed.forwardedFrames]);
  await Promise.all([receiver.close(), sender.close()]);
});

test('frames the receiver never returns stop the publisher at three, and the state says so', async () => {
  const { receiver, sender, name, state } = await pair();
  await receiver.call('allowSource', name, 'camera-2', sender.pid);
  await sender.call('writeFrames', 2, 0);
  await sender.call('startPublisher', name, 'camera-2');
  await waitFor(state, (s) => s.forwardedFrames === 1);
  await sender.call('writeFrames', 6, 3);
  const stalled = await waitFor(state, (s) => s.overdueFrames === 3);
  assert.deepEqual([stalled.running, stalled.nativeStatus, stalled.forwardedFrames, stalled.returnedFrames], [true, 0, 3, 0]);
  // Frames of a token without native source go to the host: the first is the
  // newest frame the provider had when the publisher started.
  const delivered = await waitFor(() => receiver.call('delivered'), (d) => d.length === 3);
  assert.deepEqual(delivered.map((f) => [f.sequence, f.sourceId, f.hasLease, f.senderPid]),
    [[1, 'camera-2', false, sender.pid], [2, 'camera-2', false, sender.pid], [3, 'camera-2', false, sender.pid]]);
  assert.equal(delivered[0].generation, 2);
  await sender.call('stopPublisher');
  assert.deepEqual(await state(), { running: false, nativeStatus: 0, forwardedFrames: 0, returnedFrames: 0, overdueFrames: 0 });
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

test('frames refused after the permission is withdrawn go back, so the publisher keeps going', async () => {
  const { receiver, sender, name, state } = await pair();
  await receiver.call('openNativeSource', name, 'camera-3', sender.pid);
  await sender.call('startPublisher', name, 'camera-3');
  const first = await sender.call('writeFrames', 4, 4);
  await waitFor(() => receiver.call('seen', 'camera-3'), (s) => s.at(-1)?.generation === first.generations.at(-1));
  const before = await waitFor(state, (s) => s.forwardedFrames - s.returnedFrames === 2);

  await receiver.call('allowSource', name, 'camera-3', 0);
  await sender.call('writeFrames', 8, 4);
  const revoked = await waitForSettled(state, (s) => s.returnedFrames === s.forwardedFrames - 2);
  assert.ok(revoked.forwardedFrames > before.forwardedFrames + 3, 'more than three frames went out after the refusals');
  const [diagnostics] = await receiver.call('diagnostics');
  assert.equal(diagnostics.rejected, revoked.forwardedFrames - before.forwardedFrames);
  assert.equal(revoked.overdueFrames, 0);
  const seen = await receiver.call('seen', 'camera-3');
  assert.equal(seen.at(-1).generation, first.generations.at(-1), 'nothing refused was published');

  await receiver.call('allowSource', name, 'camera-3', sender.pid);
  const again = await sender.call('writeFrames', 3, 4);
  await waitFor(() => receiver.call('seen', 'camera-3'), (s) => s.at(-1)?.generation === again.generations.at(-1));
  await receiver.call('closeNativeSource', name, 'camera-3');
  await waitFor(state, (s) => s.returnedFrames === s.forwardedFrames);
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

async function sourceWithKeptNotice(token) {
  const { receiver, sender, name, state } = await pair();
  await receiver.call('openNativeSource', name, token, sender.pid, false);
  await sender.call('startPublisher', name, token);
  await receiver.call('keepFrames', true);
  const { generations } = await sender.call('writeFrames', 1, 2);
  const [notice] = await waitFor(() => receiver.call('delivered'), (d) => d.length === 1);
  await receiver.call('keepFrames', false);
  assert.deepEqual(notice.keys, ['textureInfo', 'sourceId', 'nativeReadLease', 'generation', 'topDown', 'senderPid', 'release']);
  assert.deepEqual([notice.sourceId, notice.generation, notice.topDown, notice.senderPid, notice.width, notice.height],
    [token, generations[0], true, sender.pid, 64, 36]);
  await sender.call('writeFrames', 3, 4);
  return { receiver, sender, name, state, notice };
}

test('closing a native source waits for a relay copy under the read lease to end', async () => {
  const { receiver, sender, name, state, notice } = await sourceWithKeptNotice('deck-1');
  assert.deepEqual(await receiver.call('startCopyThenRelease', notice.index, 300), { releasedDuringCopy: false });
  assert.deepEqual(await receiver.call('closeNativeSource', name, 'deck-1'), { copyLeaseReleased: true },
    'the close ends only once the copy gave the frame back');
  assert.deepEqual(await receiver.call('copyResult'), { granted: true, stamp: notice.generation, released: true },
    'the frame was not rewritten during the copy');
  await waitFor(state, (s) => s.returnedFrames === s.forwardedFrames);
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

test('a frame held past five seconds fails the close; the token frees once it is let go', async () => {
  const { receiver, sender, name, state, notice } = await sourceWithKeptNotice('deck-2');
  const close = receiver.call('closeNativeSource', name, 'deck-2').then(() => null, (e) => e);
  await assert.rejects(receiver.call('openNativeSource', name, 'deck-2', sender.pid), { message: 'NATIVE_SOURCE_EXISTS' });
  await assert.rejects(receiver.call('closeReceiver', name),
    { message: 'NATIVE_SOURCES_MUST_DRAIN_BEFORE_RECEIVER', code: 'GPU_FRAME_TRANSPORT_FAILED', nativeStatus: 5 });
  const failure = await close;
  assert.deepEqual([failure?.message, failure?.code, failure?.nativeStatus],
    ['NATIVE_SOURCE_READERS_PENDING', 'NATIVE_SOURCE_READERS_PENDING', undefined]);
  const held = await state();
  assert.equal(held.forwardedFrames - held.returnedFrames, 1, 'only the held frame is still out');

  await receiver.call('releaseKept', notice.index);
  await waitFor(state, (s) => s.returnedFrames === s.forwardedFrames);
  await waitFor(() => receiver.call('openNativeSource', name, 'deck-2', sender.pid, false).then(() => true, () => false), (ok) => ok);
  await receiver.call('closeNativeSource', name, 'deck-2');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

test('the publisher counts only returns of frames in flight, matched by sequence', async () => {
  const [answerer, sender] = await Promise.all([startPeer(), startPeer()]);
  const name = await answerer.call('listen');
  await sender.call('ring', 16, 16, 8);
  await sender.call('startPublisher', name, 'matched');
  const state = () => sender.call('publisherState');
  await sender.call('writeFrames', 5, 3);
  await waitFor(state, (s) => s.forwardedFrames === 3);
  const frames = [];
  await waitFor(async () => frames.push(...(await answerer.call('takeFrames'))), () => frames.length === 3);
  assert.deepEqual(frames, [1, 2, 3]);

  const ZTV3 = 0x5a545633;
  assert.equal(await answerer.call('answer', 1, ZTV3, 99), 0);     // no frame in flight has sequence 99
  assert.equal(await answerer.call('answer', 1, 0x12345678, 1), 0); // not a return
  assert.equal(await answerer.call('answer', 2, ZTV3, 2), 0);
  const after = await waitFor(state, (s) => s.returnedFrames === 1 && s.forwardedFrames === 4);
  assert.equal(after.nativeStatus, 0);
  assert.equal(await answerer.call('answer', 2, ZTV3, 2), 0);       // the same return again
  await sender.call('writeFrames', 1, 20);
  const repeated = await state();
  assert.deepEqual([repeated.forwardedFrames, repeated.returnedFrames], [4, 1], 'a repeated return changes nothing');
  await Promise.all([answerer.close(), sender.close()]);
});
