// readTag when the GPU fails: each failure rejects with its message and
// GPU_FRAME_TAG_READ_FAILED, and a failed set-up is tried again by the next read.
import assert from 'node:assert/strict';
import test from 'node:test';
import { platform, rejection, tags, taggedSurface, tagWords } from './tag_support.mjs';

const value = 42n;

async function failure(surface) {
  const error = await rejection(tags.readTag(surface.handle, 0, 0));
  assert.equal(error.code, 'GPU_FRAME_TAG_READ_FAILED');
  return error;
}

test('set-up and GPU failures reject, and the next read succeeds', async (t) => {
  t.after(() => platform.metalResetFaults());
  const surface = taggedSurface(128, 1, 0, 0, tagWords(value));

  // This file's first read sets the reader up: without a device it fails, and is tried again.
  platform.metalSetDeviceAvailable(false);
  assert.equal((await failure(surface)).message, 'GPU для проверки кадра недоступен.');
  platform.metalSetDeviceAvailable(true);
  platform.metalFailNextLibraryCompiles(1);
  assert.match((await failure(surface)).message, /simulated compiler failure/, 'the compile error is described');
  assert.equal((await tags.readTag(surface.handle, 0, 0)).token, '42', 'set-up tried again');

  platform.metalFailNextTextureCreations(1);
  assert.equal((await failure(surface)).message, 'Не удалось открыть GPU-кадр для проверки поколения.');
  platform.metalFailNextCommandBuffers(1);
  const gpu = await failure(surface);
  assert.match(gpu.message, /simulated GPU fault/, "the command buffer's error is described");
  assert.deepEqual(gpu.words, [0, 0, 0, 0], 'nothing was read');
  assert.equal((await tags.readTag(surface.handle, 0, 0)).token, '42');
  platform.releaseSurface(surface.id);
});
