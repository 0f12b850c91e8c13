import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = loadTestNative('qrb_platform_testing');

test('a BGRA surface made from JavaScript holds the pixels written to it', () => {
  const before = platform.liveSurfaceCount();
  const { id, handle } = platform.createSurface(65, 3, 'BGRA');
  assert.equal(platform.liveSurfaceCount(), before + 1);
  assert.equal(handle.length, 8);
  assert.equal(platform.isLiveSurfaceHandle(handle), true);

  const info = platform.surfaceInfo(id);
  assert.equal(info.id, id);
  assert.equal(info.pixelFormat, 'BGRA');
  assert.equal(info.width, 65);
  assert.equal(info.planeCount, 0);
  assert.equal(info.bytesPerRow, 320); // 260 bytes rounded up to 64

  const pixels = Buffer.alloc(65 * 4 * 3, 0);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) & 0xff;
  platform.writeSurfacePlane(id, 0, pixels);
  assert.notEqual(platform.surfaceInfo(id).seed, info.seed);
  assert.deepEqual(platform.readSurfacePlane(id, 0), pixels);
  assert.throws(() => platform.writeSurfacePlane(id, 0, Buffer.alloc(3)), TypeError);

  assert.equal(platform.releaseSurface(id), true);
  assert.equal(platform.liveSurfaceCount(), before);
  assert.equal(platform.isLiveSurfaceHandle(handle), false);
  assert.throws(() => platform.surfaceInfo(id), /IOSurface not found/);
});

test('an NV12 surface has a half-size chroma plane of two-byte elements', () => {
  const { id } = platform.createSurface(1920, 1080, '420v');
  const { planeCount, planes } = platform.surfaceInfo(id);
  assert.equal(planeCount, 2);
  assert.deepEqual(
    planes.map(({ width, height, bytesPerElement }) => [width, height, bytesPerElement]),
    [[1920, 1080, 1], [960, 540, 2]],
  );
  const chroma = Buffer.alloc(960 * 2 * 540, 0x80);
  platform.writeSurfacePlane(id, 1, chroma);
  assert.deepEqual(platform.readSurfacePlane(id, 1), chroma);
  assert.throws(() => platform.readSurfacePlane(id, 2), RangeError);
  platform.releaseSurface(id);
});

test('an allocation failure can be injected', () => {
  platform.surfaceFailNextCreates(1);
  assert.throws(() => platform.createSurface(16, 16, 'BGRA'), /IOSurface allocation failed/);
  const { id } = platform.createSurface(16, 16, 'BGRA');
  platform.releaseSurface(id);
  assert.equal(platform.livePixelBufferCount(), 0);
  assert.equal(platform.livePoolCount(), 0);
});
