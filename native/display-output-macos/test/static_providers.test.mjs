// Still pictures as frame providers: a PNG made by ffmpeg decoded into a
// BGRA surface stored bottom row first, generations on update, raw bitmaps
// at their own size and scaled, and the failures that keep the old frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, probe, reader, pngFromRgba, twoBands } from './output_view_support.mjs';

// 8 x 4: the top half red, the bottom half blue.
const RED_OVER_BLUE = pngFromRgba(8, 4, twoBands(8, 4, 2, [255, 0, 0, 255], [0, 0, 255, 255]));
const redOverBlue = () => RED_OVER_BLUE;

// [r, g, b, a] of (x, y) of a frame read top row first.
function px(frame, x, y) {
  const i = (y * frame.width + x) * 4;
  return [frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i], frame.pixels[i + 3]];
}

// The surface's own rows, in memory order.
function rawRows(surfaceId) {
  return platform.readSurfacePlane(surfaceId, 0);
}

test('a PNG becomes a live provider with one BGRA frame, bottom row first', () => {
  const handle = view.createStaticImageFrameProvider(redOverBlue());
  assert.equal(typeof handle, 'object');
  const frame = reader.readFrame(handle);
  assert.equal(frame.generation, 1);
  assert.deepEqual([frame.width, frame.height], [8, 4], "the picture's own pixel size");
  assert.deepEqual(px(frame, 3, 0), [255, 0, 0, 255], 'top row red');
  assert.deepEqual(px(frame, 3, 3), [0, 0, 255, 255], 'bottom row blue');
  const info = view.getFrameProviderIOSurfaceFrame(handle);
  assert.deepEqual(info, { ok: true, message: 'success', surfaceId: info.surfaceId, width: 8, height: 4,
    generation: 1, pixelFormat: 'BGRA' });
  const surface = platform.surfaceInfo(info.surfaceId);
  assert.equal(surface.bytesPerRow, 64, '8 x 4 bytes raised to a multiple of 64');
  const raw = rawRows(info.surfaceId);
  assert.deepEqual([...raw.subarray(0, 4)], [255, 0, 0, 255], 'the first row in memory is the bottom (blue) row');
  assert.equal(platform.surfaceInfo(view.getFrameProviderIOSurfaceFrame(
    view.createStaticImageFrameProvider(redOverBlue(), 100, 1)).surfaceId).bytesPerRow, 448);
});

test('sizes stretch the picture; present sizes are always converted', () => {
  const stretched = reader.readFrame(view.createStaticImageFrameProvider(redOverBlue(), 16, '2'));
  assert.deepEqual([stretched.width, stretched.height], [16, 2]);
  assert.deepEqual(px(stretched, 0, 0).slice(0, 3), [255, 0, 0]);
  assert.deepEqual(px(stretched, 15, 1).slice(0, 3), [0, 0, 255]);
  for (const args of [[0, 0], [undefined, undefined]]) {
    const f = reader.readFrame(view.createStaticImageFrameProvider(redOverBlue(), ...args));
    assert.deepEqual([f.width, f.height], [1, 1], String(args));
  }
});

test('sizes beyond the surface limit are refused before any surface is made', () => {
  const before = platform.liveSurfaceCount();
  assert.equal(view.createStaticImageFrameProvider(redOverBlue(), -1, 4), null, '-1 is 4294967295');
  assert.equal(view.createStaticImageFrameProvider(redOverBlue(), 16385, 1), null);
  assert.equal(platform.liveSurfaceCount(), before);
  const handle = view.createStaticImageFrameProvider(redOverBlue());
  assert.deepEqual(view.updateStaticImageFrameProvider(handle, redOverBlue(), 70000, 70000),
    { ok: false, message: 'IOSurface allocation failed' });
  assert.deepEqual(view.updateStaticBitmapFrameProvider(handle, Buffer.alloc(4), 1, 1, 4294967295, 1),
    { ok: false, message: 'IOSurface allocation failed' });
  assert.equal(reader.readFrame(handle).generation, 1, 'the provider keeps its frame');
});

test('updates publish generation + 1; failures keep the frame and generation', () => {
  const handle = view.createStaticImageFrameProvider(redOverBlue());
  assert.deepEqual(view.updateStaticImageFrameProvider(handle, redOverBlue()),
    { ok: true, message: 'success', generation: 2, retainedProvider: true });
  assert.equal(view.createStaticImageFrameProvider(Buffer.from('not a picture')), null);
  assert.deepEqual(view.updateStaticImageFrameProvider(handle, Buffer.from('not a picture')),
    { ok: false, message: 'PNG decode failed' });
  platform.surfaceFailNextCreates(1);
  assert.deepEqual(view.updateStaticImageFrameProvider(handle, redOverBlue()),
    { ok: false, message: 'IOSurface allocation failed' });
  platform.surfaceFailNextCreates(1);
  assert.equal(view.createStaticImageFrameProvider(redOverBlue()), null);
  assert.equal(view.updateStaticImageFrameProvider(handle, redOverBlue(), 2, 2).generation, 3);
  assert.deepEqual([reader.readFrame(handle).width, reader.readFrame(handle).generation], [2, 3]);
});

test('bitmaps keep their orientation at their own size and at twice their size', () => {
  const handle = view.createStaticImageFrameProvider(redOverBlue());
  // 4 x 2: first row green, second row white.
  const bitmap = Buffer.alloc(32);
  for (let i = 0; i < 4; ++i) {
    bitmap.set([0, 255, 0, 255], i * 4);
    bitmap.set([255, 255, 255, 255], 16 + i * 4);
  }
  assert.deepEqual(view.updateStaticBitmapFrameProvider(handle, bitmap.subarray(0, 31), 4, 2),
    { ok: false, message: 'BGRA bitmap is smaller than its declared dimensions' });
  assert.deepEqual(view.updateStaticBitmapFrameProvider(handle, bitmap, 4, 2),
    { ok: true, message: 'success', generation: 2, retainedProvider: true });
  const same = view.getFrameProviderIOSurfaceFrame(handle);
  const raw = rawRows(same.surfaceId);
  assert.deepEqual([...raw.subarray(4 * 4, 4 * 4 + 4)], [0, 255, 0, 255], "the bitmap's first row is the surface's last");
  assert.equal(view.updateStaticBitmapFrameProvider(handle, bitmap, 4, 2, 8, 4).generation, 3);
  const doubled = reader.readFrame(handle);
  assert.deepEqual([doubled.width, doubled.height], [8, 4]);
  assert.deepEqual(px(doubled, 0, 0), [0, 255, 0, 255], 'top stays green');
  assert.deepEqual(px(doubled, 7, 3), [255, 255, 255, 255], 'bottom stays white');
  assert.equal(view.updateStaticBitmapFrameProvider(handle, bitmap, 4, 2, '8').generation, 4);
  assert.equal(reader.readFrame(handle).width, 4, 'an output width given as a string is ignored');
});

test('any provider can be updated; a cleared one becomes live again', () => {
  const handle = probe.createProvider();
  probe.clear(handle);
  assert.equal(view.acquireFrameProviderSharedTexture(handle), null);
  const r = view.updateStaticImageFrameProvider(handle, redOverBlue());
  assert.equal(r.generation, 1);
  assert.notEqual(view.acquireFrameProviderSharedTexture(handle), null, 'live again');
});
