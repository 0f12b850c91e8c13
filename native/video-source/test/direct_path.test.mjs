// The direct path: 4K BT.709 limited-range hardware frames are converted by
// the plug-in's Metal pass, not drawn by the engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from '../../../scripts/test-support/fixtures.mjs';
import {
  clip4k, consumer, currentPixels, difference, ffmpegFrame, loadAndShow, platform, video, waitStatus, withPlayer,
} from './video_support.mjs';

test('a 4K frame goes the direct path and matches the BGRA pixels ffmpeg decodes', async () => {
  await withPlayer(async () => {
    const file = clip4k();
    const shown = await loadAndShow(file, 3840, 2160);
    assert.ok(shown.directFrames >= 1);
    assert.equal(shown.legacyFrames, 0);
    assert.equal(shown.directRotation, 0);
    assert.equal(shown.hardware, 'videotoolbox');
    const { pixels } = currentPixels(consumer());
    const { mean } = difference(pixels, ffmpegFrame(file, 0, 3840, 2160));
    assert.ok(mean < 3, `mean difference ${mean}`);
    video.property('pause', false);
    // The end can be reported while the last frame's pass is still on the
    // GPU, and a slow build drops the frames in between: wait for a later
    // frame's pass to complete too.
    const played = await waitStatus('the end and a later frame converted', (s) => s.eofReached && s.directPts > 0);
    assert.equal(played.legacyFrames, 0);
    assert.ok(played.directFrames >= 2, `${played.directFrames} direct frames`);
  });
});

test('with QRB_DUZOROZ_DIRECT_MOV=0 the engine draws every frame', async () => {
  process.env.QRB_DUZOROZ_DIRECT_MOV = '0';
  try {
    await withPlayer(async () => {
      const file = clip4k();
      const shown = await loadAndShow(file, 3840, 2160);
      assert.equal(shown.directFrames, 0);
      assert.ok(shown.legacyFrames >= 1);
      const { pixels } = currentPixels(consumer());
      const { mean } = difference(pixels, ffmpegFrame(file, 0, 3840, 2160));
      assert.ok(mean < 3, `mean difference ${mean}`);
    });
  } finally {
    delete process.env.QRB_DUZOROZ_DIRECT_MOV;
  }
});

test('a quarter turn: the top row shows the left column read from bottom to top', async () => {
  await withPlayer(async () => {
    const shown = await loadAndShow(clip4k({ rotate: 270 }), 2160, 3840);
    assert.equal(shown.directRotation, 90);
    assert.ok(shown.directFrames >= 1);
    const { pixels } = currentPixels(consumer());
    const { mean } = difference(pixels, ffmpegFrame(clip4k(), 0, 2160, 3840, ['transpose=clock']));
    assert.ok(mean < 3, `mean difference ${mean}`);
  });
});

test('dispose while a direct pass is in flight waits for it and leaves no pixel buffer behind', async () => {
  const buffersBefore = platform.livePixelBufferCount();
  const surfacesBefore = platform.liveSurfaceCount();
  await withPlayer(async () => {
    await loadAndShow(clip4k({ seconds: 2 }), 3840, 2160);
    video.property('pause', false);
    const start = video.status().directFrames;
    await waitStatus('playing', (s) => s.directFrames > start);
    await sleep(20);
  });
  assert.deepEqual(video.status(), { exists: false });
  await waitFor(() => `buffers ${platform.livePixelBufferCount()}/${buffersBefore}, surfaces ${platform.liveSurfaceCount()}/${surfacesBefore}`,
    () => platform.livePixelBufferCount() === buffersBefore && platform.liveSurfaceCount() === surfacesBefore, 10_000);
});
