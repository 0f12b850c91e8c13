import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ffmpeg } from '../../../scripts/test-support/fixtures.mjs';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { withTempDir } from './encoder_support.mjs';
import { admit, currentPixels, hostTexture, pattern, platform, reader, relayModule } from './relay_support.mjs';

test('a thumbnail relay scales the whole texture to 256x144 like ffmpeg bilinear scaling', async () => {
  const relay = relayModule.createThumbnail();
  const consumer = reader.consume(relay.handle);
  await withTempDir(async (dir) => {
    const source = path.join(dir, 'source.bgra');
    const scaled = path.join(dir, 'scaled.bgra');
    ffmpeg(['-f', 'lavfi', '-i', 'smptehdbars=size=1280x720', '-frames:v', '1', '-pix_fmt', 'bgra', '-f', 'rawvideo', source]);
    ffmpeg(['-f', 'rawvideo', '-pix_fmt', 'bgra', '-s', '1280x720', '-i', source, '-vf', 'scale=256:144:flags=bilinear',
      '-pix_fmt', 'bgra', '-f', 'rawvideo', scaled]);
    const host = hostTexture(1280, 720, () => [0, 0, 0]);
    platform.writeSurfacePlane(host.id, 0, readFileSync(source));
    // The rectangle is checked but the whole surface is scaled.
    const frame = host.frame({ visibleRect: { x: 100, y: 100, width: 64, height: 64 } });
    frame.topDown = false;
    assert.deepEqual(await admit(relay, frame), { generation: 1 });
    const thumb = currentPixels(consumer);
    assert.deepEqual([thumb.width, thumb.height], [256, 144]);
    assert.equal(consumer.status().topDown, false);
    const expected = readFileSync(scaled);
    let total = 0;
    let far = 0;
    for (let i = 0; i < expected.length; i++) {
      if (i % 4 === 3) continue;
      const diff = Math.abs(thumb.pixels[i] - expected[i]);
      total += diff;
      if (diff > 48) far++;
    }
    const mean = total / (expected.length * 0.75);
    assert.ok(mean < 4, `mean difference ${mean.toFixed(2)}`);
    assert.ok(far < expected.length * 0.75 * 0.02, `${far} samples far off (bar edges only)`);
    // A later copy of another size reuses the 256x144 ring.
    const small = hostTexture(40, 30, pattern);
    assert.deepEqual(await admit(relay, small.frame()), { generation: 2 });
    assert.deepEqual([consumer.status().width, consumer.status().height], [256, 144]);
    small.release();
    host.release();
  });
  relay.dispose();
});

test('a borrowed relay publishes the host surface itself, with its own size and format', () => {
  const relay = relayModule.createBorrowed();
  const consumer = reader.consume(relay.handle);
  const host = hostTexture(48, 20, pattern);
  relay.publish(host.textureInfo(), '42', 1);
  const status = consumer.status();
  assert.deepEqual([status.surfaceId, status.width, status.height, status.generation, status.topDown, status.live],
    [host.id, 48, 20, 42, true, true]);
  const frame = consumer.acquire('current');
  assert.equal(frame.surfaceId, host.id, 'no copy');
  frame.release();

  const nv12 = platform.createSurface(64, 32, '420v');
  relay.publish({ handle: { ioSurface: nv12.handle } });
  assert.deepEqual([consumer.status().pixelFormat, consumer.status().generation, consumer.status().topDown],
    [0x34323076, 0, false]);
  for (const bad of [undefined, {}, { handle: {} }, { handle: { ioSurface: Buffer.alloc(4) } }, { handle: { ioSurface: Buffer.alloc(8) } }]) {
    assert.throws(() => relay.publish(bad, 1, true), { name: 'TypeError', message: 'BORROWED_FRAME_INVALID' });
    assert.equal(relay.retire(bad), false);
  }
  assert.equal(consumer.status().surfaceId, nv12.id, 'nothing published by the refused calls');
  relay.dispose();
  assert.equal(consumer.status().live, false);
  assert.equal(consumer.acquire('current'), null);
  relay.publish(host.textureInfo(), 43, true);
  assert.equal(consumer.status().live, true);
  relay.dispose();
  platform.releaseSurface(nv12.id);
  host.release();
});

test('retire gives a surface back only when it is neither current nor read', () => {
  const relay = relayModule.createBorrowed();
  const consumer = reader.consume(relay.handle);
  const hosts = [0, 1, 2, 3].map(() => hostTexture(8, 8, pattern));
  const never = hostTexture(8, 8, pattern);
  relay.publish(hosts[0].textureInfo(), 1, true);
  assert.equal(relay.retire(hosts[0].textureInfo()), false, 'the current surface');
  const hold = consumer.acquire('current');
  relay.publish(hosts[1].textureInfo(), 2, true);
  assert.equal(hold.surfaceId, hosts[0].id);
  assert.equal(relay.retire(hosts[0].textureInfo()), false, 'a surface being read');
  hold.release();
  assert.equal(relay.retire(hosts[0].textureInfo()), true);
  assert.deepEqual(consumer.history(), [2]);
  assert.equal(relay.retire(never.textureInfo()), true, 'never published');
  assert.deepEqual(consumer.history(), [2]);
  // The same surface twice keeps one entry, with the second generation.
  relay.publish(hosts[2].textureInfo(), 3, true);
  relay.publish(hosts[2].textureInfo(), 4, true);
  assert.deepEqual(consumer.history(), [2, 4]);
  // Four surfaces: the history keeps the last three.
  relay.publish(hosts[3].textureInfo(), 5, true);
  relay.publish(hosts[0].textureInfo(), 6, true);
  assert.deepEqual(consumer.history(), [4, 5, 6]);
  assert.equal(consumer.readerCount(hosts[1].id), 0);
  assert.equal(relay.retire(hosts[1].textureInfo()), true, 'fell out of the history');
  relay.dispose();
  [...hosts, never].forEach((h) => h.release());
});
