// Providers, handles and read leases across two separately built plug-ins
// in one Node.js process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import v8 from 'node:v8';
import vm from 'node:vm';
import { loadTestNative } from '../../../scripts/test-support/native.mjs';

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');
const a = loadTestNative('frame_provider_probe_a');
const b = loadTestNative('frame_provider_probe_b');

// Collects garbage until `done()` holds (finalisers run after the collection).
async function collectUntil(done) {
  for (let i = 0; i < 50 && !done(); i++) {
    gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  return done();
}

test('the two probes are separate builds', () => {
  assert.equal(a.name, 'frame_provider_probe_a');
  assert.equal(b.name, 'frame_provider_probe_b');
  assert.notEqual(a.consume, b.consume);
});

test('a ring written by one plug-in is read by the other, and held slots are not rewritten', () => {
  const ring = a.createRingWriter(16, 8, 4);
  for (let i = 0; i < 3; i++) ring.write();
  const reader = b.consume(ring.handle());
  const { surfaceId, ...status } = reader.status();
  assert.deepEqual(status, { live: true, generation: 3, width: 16, height: 8, pixelFormat: 0x42475241, topDown: true });
  assert.equal(surfaceId, ring.surfaceIds()[2], 'the third slot holds the third frame');
  assert.deepEqual([...reader.history()], [1, 2, 3]);

  const held = reader.acquire('next', 1);
  assert.equal(held.generation, 2);
  assert.equal(held.stampNow(), 2);
  assert.equal(a.consume(ring.handle()).readerCount(held.surfaceId), 1, 'the writer plug-in sees the hold');
  for (let i = 0; i < 9; i++) {
    assert.ok(ring.write() > 0);
    assert.notEqual(reader.status().surfaceId, held.surfaceId);
  }
  assert.equal(held.stampNow(), 2, 'the held frame kept its pixels');
  held.release();
  held.release();
  assert.equal(reader.readerCount(held.surfaceId), 0);

  const next = reader.acquire('next', 0);
  assert.equal(next.generation, 12);
  assert.equal(next.stampNow(), 12);
  next.release();
});

test('a handle remade by the reading plug-in names the same provider', () => {
  const source = a.createSingleBufferSource(8, 8);
  source.publish();
  const again = b.consume(source.handle()).handle();
  source.publish();
  const frame = a.consume(again).acquire('current');
  assert.equal(frame.generation, 2);
  assert.equal(frame.stampNow(), 2);
  frame.release();
});

test('a provider outlives its producer and reads as not live after Clear', async () => {
  let ring = a.createRingWriter(8, 8, 3);
  ring.write();
  ring.write();
  let handle = ring.handle();
  const consumer = b.consume(handle);
  const held = consumer.acquire('current');
  assert.equal(held.generation, 2);
  ring.stop();
  ring = null;
  handle = null;
  await collectUntil(() => false);

  const status = consumer.status();
  assert.equal(status.live, false);
  assert.equal(status.generation, 2, 'the generation is kept');
  assert.equal(status.surfaceId, 0);
  assert.equal(consumer.acquire('current'), null);
  assert.equal(consumer.acquire('next', 0), null);
  assert.equal(consumer.wait(2, 60000), true, 'a wait on a cleared provider ends at once');
  assert.equal(held.stampNow(), 2, 'a hold taken before the producer went stays readable');
  assert.equal(consumer.readerCount(held.surfaceId), 1);
  held.release();
  assert.equal(consumer.readerCount(held.surfaceId), 0);
});

test('externals of another kind are refused with a TypeError', () => {
  const source = a.createSingleBufferSource(8, 8);
  source.publish();
  const leased = a.leasedFrame(source.handle());
  const notHandle = { name: 'TypeError', message: 'the external is not a frame provider handle' };
  const notLease = { name: 'TypeError', message: 'the external is not a read lease' };
  assert.throws(() => b.consume(a.foreignExternal()), notHandle);
  assert.throws(() => b.consume(leased.nativeReadLease), notHandle);
  assert.throws(() => b.copyFromLease(source.handle(), 0), notLease);
  assert.throws(() => b.copyFromLease(a.foreignExternal(), 0), notLease);
  assert.throws(() => b.consume({}), { name: 'TypeError', message: 'a frame provider handle is required' });
  leased.release();
});

test('a lease is released exactly once when release(), a copy and garbage collection race', async () => {
  const ring = a.createRingWriter(32, 8, 4);
  ring.write();
  const handle = ring.handle();
  const consumer = b.consume(handle);
  const pin = consumer.acquire('current');
  const id = pin.surfaceId;

  for (let round = 0; round < 12; round++) {
    let frame = a.leasedFrame(handle);
    assert.equal(consumer.readerCount(id), 2);
    const copy = b.copyFromLease(frame.nativeReadLease, round % 3);
    if (round % 2 === 0) {
      frame.release();
      frame.release();
    }
    frame = null;
    gc();
    const result = await copy;
    assert.equal(result.granted, true);
    assert.equal(result.stamp, 1, 'the copy read whole, unchanged pixels');
    assert.ok(await collectUntil(() => consumer.readerCount(id) === 1), `round ${round}: the lease's hold ended`);
    assert.equal(consumer.readerCount(id), 1, `round ${round}: the pin is untouched`);
  }

  const during = a.leasedFrame(handle);
  const copy = b.copyFromLease(during.nativeReadLease, 30);
  during.release();
  assert.equal(consumer.readerCount(id), 2, 'a release during a copy waits for the copy');
  assert.equal(b.leaseReleased(during.nativeReadLease), false);
  await copy;
  assert.equal(consumer.readerCount(id), 1);
  assert.equal(b.leaseReleased(during.nativeReadLease), true);
  assert.equal((await b.copyFromLease(during.nativeReadLease, 0)).granted, false, 'no copy after release');

  pin.release();
  assert.equal(consumer.readerCount(id), 0);
});
