// One-shot sends: a surface the sending host holds reaches the receiving
// host's onFrame in another process; and sendFrame's refusals.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';
import { collectReturns, killPeers, startPeer, waitFor } from './transport_support.mjs';

afterEach(killPeers);

test('a one-shot frame reaches onFrame with its numbers and pixels, and is never returned', async () => {
  const receiver = await startPeer();
  const sender = await startPeer();
  const name = await receiver.call('createReceiver');
  await receiver.call('allowSource', name, 'slides', sender.pid);
  await receiver.call('openNativeSource', name, 'program', sender.pid);

  const big = 2 ** 40 + 1;
  const first = await sender.call('sendFrame', name, 'slides', big, 77, false, 48, 20, 1);
  const second = await sender.call('sendFrame', name, 'slides', -1, 78, true, 8, 8, 2);
  // Accepted by the send even though the receiver refuses it: a one-shot
  // frame cannot feed a native source, and 'other' was never allowed.
  const refused = [
    await sender.call('sendFrame', name, 'program', 3, 79, true, 8, 8, 3),
    await sender.call('sendFrame', name, 'other', 4, 80, true, 8, 8, 4),
  ];
  assert.ok([first, second, ...refused].every((r) => r.sent === true));

  const delivered = await waitFor(() => receiver.call('delivered'), (d) => d.length >= 2);
  await waitFor(() => receiver.call('diagnostics'), ([d]) => d.rejected === 2);
  const [frame, wrapped] = delivered;
  assert.deepEqual(frame.keys, ['textureInfo', 'sourceId', 'sequence', 'generation', 'topDown', 'senderPid', 'release']);
  assert.deepEqual(frame.textureKeys, ['codedSize', 'pixelFormat', 'handle']);
  assert.deepEqual([frame.sourceId, frame.sequence, frame.generation, frame.topDown, frame.senderPid],
    ['slides', big, 77, false, sender.pid]);
  assert.deepEqual([frame.width, frame.height, frame.pixelFormat, frame.handleBytes], [48, 20, 'bgra', 8]);
  assert.equal(frame.pixels, first.pixels);
  assert.equal(wrapped.sequence, 2 ** 64, 'a negative number travels as its 64-bit pattern');
  assert.equal(wrapped.pixels, second.pixels);
  assert.equal(delivered.length, 2);
  assert.deepEqual(await receiver.call('seen', 'program'), [], 'nothing was published into the native source');
  const [diagnostics] = await receiver.call('diagnostics');
  assert.deepEqual([diagnostics.received, diagnostics.rejected, diagnostics.dropped], [2, 2, 0]);

  await receiver.call('closeNativeSource', name, 'program');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});

test('sendFrame refuses bad arguments, freed surfaces and unknown receivers', () => {
  const transport = loadNative('qrb_frame_transport');
  const platform = loadTestNative('qrb_platform_testing');
  const surface = platform.createSurface(8, 8, 'BGRA');
  const freed = platform.createSurface(8, 8, 'BGRA');
  platform.releaseSurface(freed.id);
  const name = 'com.qrbstudio.frames.1.00000000-0000-0000-0000-000000000000';
  const cases = [
    [[name, 'a', 1, 1, true], 'Некорректный GPU-кадр.', 5],
    [[name, 'a', 1, 1, 1, surface.handle], 'Некорректный GPU-кадр.', 5],
    [['x'.repeat(128), 'a', 1, 1, true, surface.handle], 'Некорректный адрес GPU-кадра.', 5],
    [[name, '', 1, 1, true, surface.handle], 'Некорректный адрес GPU-кадра.', 5],
    [[name, 't'.repeat(64), 1, 1, true, surface.handle], 'Некорректный адрес GPU-кадра.', 5],
    [[name, 'a', 1, 1, true, Buffer.alloc(16)], 'Некорректный адрес GPU-кадра.', 5],
    [[name, 'a', 1, 1, true, Buffer.alloc(8)], 'GPU-кадр уже освобождён.', 5],
    [[name, 'a', 1, 1, true, freed.handle], 'GPU-кадр уже освобождён.', 5],
    [[name, 'a', 1, 1, true, surface.handle], 'Получатель GPU-кадра недоступен.', 1102],
  ];
  for (const [args, message, nativeStatus] of cases) {
    assert.throws(() => transport.sendFrame(...args), { message, nativeStatus, code: 'GPU_FRAME_TRANSPORT_FAILED' },
      JSON.stringify(args.slice(0, 5)));
  }
  platform.releaseSurface(surface.id);
});

test('with the host queue full, frames count as received and dropped; a dropped publisher frame goes back', async () => {
  const [receiver, sender] = await Promise.all([startPeer(), startPeer()]);
  const name = await receiver.call('createReceiver');
  await receiver.call('allowSource', name, 'burst', sender.pid);
  const count = 80;
  await receiver.call('blockUntilReceived', count, 30000);
  const statuses = await sender.call('sendRawMany', name, { token: 'burst', reply: true, surface: { width: 8, height: 8 },
    sequence: 1 }, count);
  assert.ok(statuses.every((s) => s === 0));
  const [d] = await waitFor(() => receiver.call('diagnostics'), ([x]) => x.received === count);
  const delivered = await waitFor(() => receiver.call('delivered'), (list) => list.length === count - d.dropped);
  assert.ok(d.dropped >= count - 64, `dropped ${d.dropped}`);
  const deliveredSequences = new Set(delivered.map((f) => f.sequence));
  const dropped = Array.from({ length: count }, (_, i) => i + 1).filter((s) => !deliveredSequences.has(s));
  const returns = await collectReturns(sender, dropped.length);
  assert.deepEqual(returns, dropped, 'exactly the frames the host never saw went back');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);
});
