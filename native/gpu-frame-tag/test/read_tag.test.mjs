// readTag: tags read back from BGRA surfaces on the GPU, the complement
// check, the checks before any GPU work and the limit of eight reads.
import assert from 'node:assert/strict';
import test from 'node:test';
import { platform, rejection, tags, taggedSurface, tagWords } from './tag_support.mjs';

test('tags drawn into a frame read back as their decimal token', async () => {
  const cases = [
    { value: 1234567890123n, x: 0, y: 0 },
    { value: 0xfedcba9876543210n, x: 1792, y: 1079 }, // top bit set: unsigned, at the last place that fits
    { value: 0n, x: 600, y: 17 },
    { value: 0xffffffffffffffffn, x: 33, y: 500 },
  ];
  for (const { value, x, y } of cases) {
    const surface = taggedSurface(1920, 1080, x, y, tagWords(value));
    assert.deepEqual(await tags.readTag(surface.handle, x, y), { token: value.toString(), metadataBytes: 16 });
    platform.releaseSurface(surface.id);
  }
});

test('a bit is set only when the luma is above one half', async () => {
  // Grey 128 is 0.502, grey 127 is 0.498: the tag reads the same as black and white.
  const value = 0x0123456789abcdefn;
  const surface = taggedSurface(256, 4, 10, 2, tagWords(value), { on: 128, off: 127 });
  assert.equal((await tags.readTag(surface.handle, 10, 2)).token, value.toString());
  platform.releaseSurface(surface.id);
});

test('check words that are not complements reject with GPU_FRAME_TAG_INVALID and the words', async () => {
  const cases = [
    { words: [0, 0, 0, 0], name: 'a black row' },
    { words: [5, 6, ~5 >>> 0, 6], name: 'w3 not the complement of w1' },
  ];
  for (const { words, name } of cases) {
    const surface = taggedSurface(300, 10, 100, 9, words);
    const error = await rejection(tags.readTag(surface.handle, 100, 9));
    assert.equal(error.code, 'GPU_FRAME_TAG_INVALID', name);
    assert.equal(error.message, 'Служебная метка поколения кадра не подтверждена.');
    assert.deepEqual(
      { words: error.words, x: error.x, y: error.y, w: error.surfaceWidth, h: error.surfaceHeight },
      { words, x: 100, y: 9, w: 300, h: 10 }, name);
    platform.releaseSurface(surface.id);
  }
});

test('arguments and surfaces are checked before any GPU work', () => {
  const bgra = platform.createSurface(1920, 1080, 'BGRA');
  const yuv = platform.createSurface(1920, 1080, '420v');
  const gone = platform.createSurface(256, 2, 'BGRA');
  platform.releaseSurface(gone.id);
  const committed = platform.metalCommittedCommandBuffers();
  const badArguments = [[], [bgra.handle, 0], [Buffer.alloc(4), 0, 0], ['handle', 0, 0], [bgra.handle, '0', 0]];
  for (const args of badArguments) {
    assert.throws(() => tags.readTag(...args),
      { name: 'TypeError', message: 'Нужен готовый IOSurface и положение метки кадра.' }, JSON.stringify(args));
  }
  const badPlaces = [
    [bgra.handle, 1793, 0], // needs 128 columns from x
    [bgra.handle, 0, 1080], // y equal to the height
    [bgra.handle, 4294967295, 0],
    [yuv.handle, 0, 0], // not BGRA
    [gone.handle, 0, 0], // released: no longer a live surface
    [Buffer.alloc(8), 0, 0], // null
    [Buffer.from('forged!!'), 0, 0],
  ];
  for (const args of badPlaces) {
    assert.throws(() => tags.readTag(...args),
      { name: 'TypeError', message: 'Неверная поверхность или положение метки кадра.' }, String(args.slice(1)));
  }
  assert.equal(platform.metalCommittedCommandBuffers(), committed, 'no command buffer for refused reads');
  platform.releaseSurface(bgra.id);
  platform.releaseSurface(yuv.id);
});

test('the ninth read in flight is refused at once and the eight finish', async () => {
  const value = 987654321987654321n;
  const surface = taggedSurface(512, 8, 0, 3, tagWords(value));
  // The places are given back on this thread, so nine calls in one turn see eight taken.
  const reads = Array.from({ length: 8 }, () => tags.readTag(surface.handle, 0, 3));
  assert.throws(() => tags.readTag(surface.handle, 0, 3), { name: 'Error', message: 'Очередь проверки GPU-кадров заполнена.' });
  // The surface stays retained by the reads while the host drops its own reference.
  platform.releaseSurface(surface.id);
  for (const result of await Promise.all(reads)) assert.equal(result.token, value.toString());
  const again = taggedSurface(512, 8, 0, 3, tagWords(value));
  assert.equal((await tags.readTag(again.handle, 0, 3)).token, value.toString(), 'places are free again');
  platform.releaseSurface(again.id);
});
