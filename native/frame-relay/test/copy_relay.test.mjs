import { test } from 'node:test';
import assert from 'node:assert/strict';
import { admit, currentPixels, hostTexture, pattern, platform, reader, relayModule } from './relay_support.mjs';

test('copies are published pixel-identical, in slots round-robin, with generations 1, 2, 3', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(60, 34, pattern);
  const surfaces = [];
  for (let i = 1; i <= 7; i++) {
    assert.deepEqual(await admit(relay, host.frame()), { generation: i });
    const frame = currentPixels(consumer);
    assert.equal(frame.generation, i);
    assert.deepEqual([frame.width, frame.height], [60, 34]);
    assert.ok(frame.pixels.equals(host.pixels), `copy ${i} differs from the host's texture`);
    surfaces.push(frame.surfaceId);
  }
  assert.equal(new Set(surfaces.slice(0, 6)).size, 6, 'six copies use six slots');
  assert.equal(surfaces[6], surfaces[0], 'the seventh copy reuses slot 0');
  const status = consumer.status();
  assert.equal(status.pixelFormat, 0x42475241);
  assert.equal(status.topDown, true);
  assert.equal(platform.surfaceInfo(surfaces[0]).bytesPerRow, 256);
  relay.dispose();
  host.release();
});

test('a visible rectangle is copied at its own size from its own place', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(40, 30, pattern);
  const frame = host.frame({ visibleRect: { x: 7, y: 5, width: 20, height: 11 } });
  delete frame.topDown;
  await admit(relay, frame);
  const copied = currentPixels(consumer);
  assert.deepEqual([copied.width, copied.height], [20, 11]);
  for (let y = 0; y < 11; y++) {
    const row = host.pixels.subarray(((y + 5) * 40 + 7) * 4, ((y + 5) * 40 + 27) * 4);
    assert.ok(copied.pixels.subarray(y * 80, y * 80 + 80).equals(row), `row ${y}`);
  }
  assert.equal(consumer.status().topDown, true, 'no topDown key means top-down');
  await admit(relay, { ...host.frame(), topDown: undefined });
  assert.equal(consumer.status().topDown, false, 'topDown: undefined means bottom-up');
  assert.equal(platform.surfaceInfo(currentPixels(consumer).surfaceId).bytesPerRow, 192);
  relay.dispose();
  host.release();
});

test('a ring surface 1918 pixels wide has 7680 bytes per row', async () => {
  const relay = relayModule.create();
  const host = hostTexture(1918, 2, pattern);
  await admit(relay, host.frame());
  const frame = reader.consume(relay.handle).acquire('current');
  assert.equal(platform.surfaceInfo(frame.surfaceId).bytesPerRow, 7680);
  frame.release();
  relay.dispose();
  host.release();
});

test('bad frames are refused with their codes before anything is queued', () => {
  const relay = relayModule.create();
  const host = hostTexture(16, 16, pattern);
  const info = host.textureInfo();
  const cases = [
    [undefined, 'FRAME_RELAY_TEXTURE_REQUIRED'],
    ['frame', 'FRAME_RELAY_TEXTURE_REQUIRED'],
    [{ textureInfo: { ...info, handle: { ioSurface: Buffer.alloc(4) } } }, 'FRAME_RELAY_HANDLE_INVALID'],
    [{ textureInfo: { ...info, handle: { ioSurface: [1, 2, 3, 4, 5, 6, 7, 8] } } }, 'FRAME_RELAY_HANDLE_INVALID'],
    [{ textureInfo: { ...info, handle: { ioSurface: Buffer.alloc(8) } } }, 'FRAME_RELAY_BOUNDS_INVALID'],
    [{ textureInfo: { ...info, codedSize: { width: 0, height: 16 } } }, 'FRAME_RELAY_BOUNDS_INVALID'],
    [{ textureInfo: { ...info, codedSize: { width: 17, height: 16 } } }, 'FRAME_RELAY_BOUNDS_INVALID'],
    [{ textureInfo: { ...info, visibleRect: { x: 10, y: 0, width: 8, height: 4 } } }, 'FRAME_RELAY_BOUNDS_INVALID'],
    [{ textureInfo: { ...info, visibleRect: { x: 0, y: 4294967295, width: 8, height: 4 } } }, 'FRAME_RELAY_BOUNDS_INVALID'],
    [{ textureInfo: info, nativeReadLease: reader.foreignExternal() }, TypeError],
  ];
  for (const [frame, code] of cases) {
    assert.throws(() => relay.copy(frame), typeof code === 'string' ? { name: 'TypeError', message: code } : code,
      JSON.stringify(frame?.textureInfo?.codedSize ?? frame));
  }
  // Any 8-byte typed array carries the handle.
  const pointer = new BigUint64Array(new Uint8Array(info.handle.ioSurface).buffer);
  const asFloat = new Float64Array(pointer.buffer);
  const promise = admit(relay, { textureInfo: { ...info, handle: { ioSurface: asFloat } } });
  relay.dispose();
  host.release();
  return promise.catch((error) => assert.equal(error.message, 'FRAME_RELAY_CLOSED'));
});

test('at most two copies are in flight; the next is admitted once one settles', async () => {
  const relay = relayModule.create();
  const host = hostTexture(64, 64, pattern);
  const first = admit(relay, host.frame());
  const second = admit(relay, host.frame());
  const end = Date.now() + 50;
  while (Date.now() < end) {
    assert.throws(() => relay.copy(host.frame()), { name: 'Error', message: 'FRAME_RELAY_ADMISSION_REJECTED' });
  }
  const generations = [(await first).generation, (await second).generation].sort();
  assert.deepEqual(generations, [1, 2]);
  assert.deepEqual(await admit(relay, host.frame()), { generation: 3 });
  relay.dispose();
  host.release();
});

test('readers holding all six slots make a copy fail with FRAME_RELAY_READERS_BUSY', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(32, 32, pattern);
  const holds = [];
  for (let i = 0; i < 6; i++) {
    await admit(relay, host.frame());
    holds.push(consumer.acquire('current'));
  }
  assert.equal(new Set(holds.map((h) => h.surfaceId)).size, 6, 'each hold is on its own slot');
  await assert.rejects(admit(relay, host.frame()), { name: 'Error', message: 'FRAME_RELAY_READERS_BUSY' });
  assert.equal(consumer.status().generation, 6, 'nothing published, no generation used');
  holds[2].release();
  assert.deepEqual(await admit(relay, host.frame()), { generation: 7 });
  assert.equal(consumer.status().surfaceId, holds[2].surfaceId, 'the freed slot is written');
  for (const hold of holds) hold.release();
  relay.dispose();
  host.release();
});

test('a resize under a reader fails with FRAME_RELAY_SIZE_BUSY and the old ring stays published', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const small = hostTexture(16, 8, pattern);
  const large = hostTexture(24, 8, pattern);
  await admit(relay, small.frame());
  const hold = consumer.acquire('current');
  await assert.rejects(admit(relay, large.frame()), { message: 'FRAME_RELAY_SIZE_BUSY' });
  assert.deepEqual([consumer.status().width, consumer.status().generation], [16, 1]);
  hold.release();
  assert.deepEqual(await admit(relay, large.frame()), { generation: 2 });
  assert.equal(consumer.status().width, 24);
  relay.dispose();
  small.release();
  large.release();
});

test('a ring that cannot be made fails with FRAME_RELAY_SIZE_BUSY, and the next copy of any size builds it', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(16, 16, pattern);
  const wide = hostTexture(24, 16, pattern);
  platform.surfaceFailNextCreates(1);
  await assert.rejects(admit(relay, host.frame()), { name: 'Error', message: 'FRAME_RELAY_SIZE_BUSY' });
  assert.deepEqual(await admit(relay, host.frame()), { generation: 1 });
  // A resize whose first surface cannot be made leaves no ring: a copy at
  // the old size rebuilds it and publishes from surfaces of its own size.
  platform.surfaceFailNextCreates(1);
  await assert.rejects(admit(relay, wide.frame()), { message: 'FRAME_RELAY_SIZE_BUSY' });
  assert.equal(consumer.status().live, false, 'the provider was cleared');
  assert.deepEqual(await admit(relay, host.frame()), { generation: 2 });
  assert.deepEqual([consumer.status().width, consumer.status().height], [16, 16]);
  assert.deepEqual(currentPixels(consumer).pixels.subarray(0, 64), host.pixels.subarray(0, 64));
  wide.release();
  // Without a GPU device no ring texture can be made either.
  platform.metalSetDeviceAvailable(false);
  const deviceless = relayModule.create();
  platform.metalSetDeviceAvailable(true);
  await assert.rejects(admit(deviceless, host.frame()), { message: 'FRAME_RELAY_SIZE_BUSY' });
  deviceless.dispose();
  platform.metalFailNextCommandBuffers(1);
  await assert.rejects(admit(relay, host.frame()), { message: 'FRAME_RELAY_GPU_FAILED' });
  assert.deepEqual(await admit(relay, host.frame()), { generation: 3 });
  relay.dispose();
  host.release();
});

test('dispose clears the provider, settles queued copies closed and refuses new ones', async () => {
  const relay = relayModule.create();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(16, 16, pattern);
  await admit(relay, host.frame());
  // A large copy, so that it is still queued or on the GPU at dispose.
  const big = hostTexture(3840, 2160, () => [1, 2, 3]);
  const queued = admit(relay, big.frame());
  relay.dispose();
  relay.dispose();
  await assert.rejects(queued, { message: 'FRAME_RELAY_CLOSED' });
  assert.equal(consumer.status().live, false);
  assert.equal(consumer.acquire('current'), null);
  assert.throws(() => relay.copy(host.frame()), { message: 'FRAME_RELAY_ADMISSION_REJECTED' });
  host.release();
  big.release();
});

test('a transport frame lends its surface to the copy and gets it back as the promise settles', async () => {
  const source = relayModule.createBorrowed();
  const consumer = reader.consume(source.handle);
  const host = hostTexture(32, 16, pattern);
  const other = hostTexture(32, 16, pattern);
  source.publish(host.textureInfo(), 7, true);
  const relay = relayModule.create();

  const leased = reader.leasedFrame(source.handle);
  assert.equal(consumer.readerCount(host.id), 1);
  assert.throws(() => relay.copy({ textureInfo: other.textureInfo(), nativeReadLease: leased.nativeReadLease }),
    { name: 'TypeError', message: 'FRAME_RELAY_READ_LEASE_INVALID' });
  assert.equal(reader.leaseReleased(leased.nativeReadLease), false, 'a refused copy leaves the lease alone');
  assert.equal(consumer.readerCount(host.id), 1);

  await admit(relay, { textureInfo: host.textureInfo(), nativeReadLease: leased.nativeReadLease });
  assert.equal(reader.leaseReleased(leased.nativeReadLease), true);
  assert.equal(consumer.readerCount(host.id), 0, 'the hold is given back once');
  leased.release();
  assert.equal(consumer.readerCount(host.id), 0);
  assert.ok(currentPixels(reader.consume(relay.handle)).pixels.equals(host.pixels));

  // A copy that fails before its GPU work leaves the surface with the lease.
  const hold = reader.consume(relay.handle).acquire('current');
  const again = reader.leasedFrame(source.handle);
  const wide = { textureInfo: { ...host.textureInfo(), visibleRect: { width: 16, height: 16 } }, nativeReadLease: again.nativeReadLease };
  await assert.rejects(admit(relay, wide), { message: 'FRAME_RELAY_SIZE_BUSY' });
  assert.equal(reader.leaseReleased(again.nativeReadLease), false);
  again.release();
  assert.equal(consumer.readerCount(host.id), 0);
  hold.release();
  relay.dispose();
  source.dispose();
  host.release();
  other.release();
});
