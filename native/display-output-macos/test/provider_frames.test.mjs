// Provider frames for the host: shared-texture frames holding a reader hold
// until release(), and the IOSurface description of the current frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, probe } from './output_view_support.mjs';

function providerWith(format = 'BGRA', width = 16, height = 8) {
  const handle = probe.createProvider();
  const surfaces = [1, 2, 3].map(() => platform.createSurface(width, height, format));
  surfaces.forEach((s, i) => probe.publish(handle, s.id, i + 1));
  return { handle, surfaces, latest: surfaces[2] };
}

test('a shared-texture frame carries the held surface and gives its hold back once', () => {
  const { handle, latest } = providerWith();
  const frame = view.acquireFrameProviderSharedTexture(handle);
  assert.deepEqual(Object.keys(frame), ['textureInfo', 'generation', 'topDown', 'release']);
  assert.deepEqual(Object.keys(frame.textureInfo), ['codedSize', 'pixelFormat', 'handle']);
  assert.deepEqual(frame.textureInfo.codedSize, { width: 16, height: 8 });
  assert.equal(frame.textureInfo.pixelFormat, 'bgra');
  assert.equal(frame.generation, 3);
  assert.equal(frame.topDown, false);
  assert.equal(frame.release.name, '');
  const io = frame.textureInfo.handle.ioSurface;
  assert.ok(Buffer.isBuffer(io));
  assert.equal(io.length, 8);
  assert.ok(platform.isLiveSurfaceHandle(io));
  assert.equal(probe.surfaceIdOfHandle(io), latest.id);
  assert.equal(view.getFrameProviderIOSurfaceFrame(handle).surfaceId, latest.id, 'the same frame is described');
  assert.equal(probe.readerCount(handle, latest.id), 1);
  const second = view.acquireFrameProviderSharedTexture(handle);
  assert.equal(probe.readerCount(handle, latest.id), 2);
  assert.equal(frame.release(), undefined);
  frame.release();
  assert.equal(probe.readerCount(handle, latest.id), 1, 'release twice drops exactly one hold');
  second.release();
  assert.equal(probe.readerCount(handle, latest.id), 0);
});

test('after a generation: the next frame, nothing newer, or the newest for 0, -1 and NaN', () => {
  const { handle, surfaces } = providerWith();
  // A single-buffer publish keeps only the current frame as history.
  const next = view.acquireFrameProviderSharedTexture(handle, 2);
  assert.equal(next.generation, 3);
  next.release();
  assert.equal(view.acquireFrameProviderSharedTexture(handle, 3), null);
  assert.equal(probe.readerCount(handle, surfaces[2].id), 0, 'no hold remains');
  for (const after of [0, -1, NaN, '7']) {
    const f = view.acquireFrameProviderSharedTexture(handle, after);
    assert.equal(f.generation, 3, String(after));
    f.release();
  }
});

test('frames that cannot be handed out answer null; their holds are given back', () => {
  const empty = probe.createProvider();
  assert.equal(view.acquireFrameProviderSharedTexture(empty), null);
  assert.deepEqual(view.getFrameProviderIOSurfaceFrame(empty), { ok: false, message: 'FrameProvider frame unavailable' });
  const { handle, latest } = providerWith('420v');
  assert.equal(view.acquireFrameProviderSharedTexture(handle), null, 'only BGRA frames are handed out');
  assert.equal(probe.readerCount(handle, latest.id), 0);
  const cleared = providerWith();
  probe.clear(cleared.handle);
  assert.equal(view.acquireFrameProviderSharedTexture(cleared.handle), null);
  assert.deepEqual(view.getFrameProviderIOSurfaceFrame(cleared.handle),
    { ok: false, message: 'FrameProvider frame unavailable' });
});

test('the IOSurface frame reports the surface\'s own pixel format and leaves no hold', () => {
  for (const format of ['BGRA', '420v']) {
    const { handle, latest } = providerWith(format, 32, 18);
    assert.deepEqual(view.getFrameProviderIOSurfaceFrame(handle), {
      ok: true, message: 'success', surfaceId: latest.id, width: 32, height: 18, generation: 3, pixelFormat: format,
    });
    assert.equal(probe.readerCount(handle, latest.id), 0);
  }
});

test('a frame keeps its surface held after the host lets go of the provider handle', () => {
  let { handle, latest } = providerWith();
  const frame = view.acquireFrameProviderSharedTexture(handle);
  handle = null;
  globalThis.gc?.();
  assert.ok(platform.isLiveSurfaceHandle(frame.textureInfo.handle.ioSurface));
  platform.releaseSurface(latest.id);
  assert.ok(platform.isLiveSurfaceHandle(frame.textureInfo.handle.ioSurface), 'the hold keeps the surface');
  frame.release();
});
