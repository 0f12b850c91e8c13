// The frame traces of a sending and a receiving process describe the same
// frames: the records of one source match across both files by token hash,
// surface id, sequence and generation.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { decodeRecordFile, writeControl } from '../../frame-provider/test/trace_decoder.mjs';
import { killPeers, startPeer, waitFor, waitForSettled } from './transport_support.mjs';

afterEach(killPeers);

// FNV-1a over the token's bytes from the transport's start value.
function tokenHash(token) {
  let hash = 0x14650fb0739d0383n;
  for (const byte of Buffer.from(token)) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return hash;
}

const key = (r) => `${r.a}/${r.b}/${r.c}/${r.d}`;

test('sender and receiver traces match by token', async () => {
  const dir = tempDir('qrb-transport-trace');
  writeControl(dir, 0n, 0xffffffffffffffffn);
  const env = { QRB_FRAME_TRACE_DIR: dir };
  const [receiver, sender] = await Promise.all([startPeer(env), startPeer(env)]);
  const name = await receiver.call('createReceiver');
  await receiver.call('openNativeSource', name, 'camera', sender.pid);
  await receiver.call('allowSource', name, 'slides', sender.pid);
  await sender.call('ring', 32, 16, 8);
  await sender.call('startPublisher', name, 'camera');
  const { generations } = await sender.call('writeFrames', 5, 4);
  await sender.call('sendFrame', name, 'slides', 9, 500, true, 8, 8, 1);
  await waitFor(() => receiver.call('seen', 'camera'), (s) => s.at(-1)?.generation === generations.at(-1));
  const published = await waitForSettled(() => sender.call('publisherState'),
    (s) => s.returnedFrames === s.forwardedFrames - 2);
  await waitFor(() => receiver.call('diagnostics'), ([d]) => d.received === published.forwardedFrames + 1);
  await waitFor(() => receiver.call('delivered'), (d) => d.some((f) => f.sequence === 9));
  await sender.call('stopPublisher');
  await receiver.call('closeNativeSource', name, 'camera');
  await receiver.call('closeReceiver', name);
  await Promise.all([receiver.close(), sender.close()]);

  const sent = decodeRecordFile(path.join(dir, `${sender.pid}.bin`)).records;
  const got = decodeRecordFile(path.join(dir, `${receiver.pid}.bin`)).records;
  const of = (records, code) => records.filter((r) => r.code === BigInt(code));
  const camera = tokenHash('camera'), slides = tokenHash('slides');

  const sends = of(sent, 20);
  const cameraSends = sends.filter((r) => r.d === camera);
  assert.equal(cameraSends.length, published.forwardedFrames);
  assert.deepEqual(cameraSends.map((r) => r.c), cameraSends.map((_, i) => BigInt(i + 1)));
  assert.ok(cameraSends.every((r, i) => generations.includes(Number(r.a)) && (i === 0 || r.a > cameraSends[i - 1].a)));
  assert.equal(cameraSends.at(-1).a, BigInt(generations.at(-1)));
  const validated = of(got, 21);
  assert.equal(validated.length, cameraSends.length + 1);
  const sentKeys = new Set(sends.map(key));
  for (const r of validated) assert.ok(sentKeys.has(key(r)), `received record ${key(r)} has its sent record`);

  assert.deepEqual(of(got, 30).map((r) => [r.a, r.b]),
    validated.filter((r) => r.d === camera).map((r) => [r.a, r.b]), 'every camera frame was published');
  const deliveries = of(got, 22);
  const oneShot = deliveries.filter((r) => r.d === slides);
  assert.deepEqual(oneShot.map((r) => [r.a, r.c]), [[500n, 9n]]);
  assert.ok(sentKeys.has(key(oneShot[0])));
  assert.ok(deliveries.filter((r) => r.d === camera).every((r) => r.c === 0n && generations.map(BigInt).includes(r.a)),
    'notices of the native source carry its frames with sequence 0');
  fs.rmSync(dir, { recursive: true });
});
