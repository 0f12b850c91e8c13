// The direct path: 4K BT.709 limited-range hardware frames are converted by
// the plug-in's Metal pass, not drawn by the engine. The engine's OpenGL here
// is a software rasteriser, so frames of other sizes go the same way when
// the target has their aspect; other colours and aspects are drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from '../../../scripts/test-support/fixtures.mjs';
import {
  clip, clip4k, consumer, currentPixels, difference, ffmpegFrame, loadAndShow, platform, video, waitStatus, withPlayer,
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

// Which path each clip takes: [what, clip, target w, h, direct]. A target
// of the picture's aspect is compared with ffmpeg's pixels; a 4:3 target of
// a 16:9 picture is letterboxed by the engine.
const paths = [
  ['a 1920x1080 MP4 at its own size', () => clip({ width: 1920, height: 1080, seconds: 1 }), 1920, 1080, true],
  ['a 1280x720 MP4 scaled to 1920x1080', () => clip({ seconds: 1 }), 1920, 1080, true],
  ['a 3840x2160 Matroska file (no stereo mode element)', () => clip4k({ container: 'mkv' }), 3840, 2160, true],
  ['a 1920x1080 Matroska file', () => clip({ width: 1920, height: 1080, seconds: 1, container: 'mkv' }), 1920, 1080,
    true],
  ['a 1920x1080 MP4 to a 4:3 target', () => clip({ width: 1920, height: 1080, seconds: 1 }), 640, 480, false],
  ['an untagged 640x480 MP4 (BT.601)', () => clip({ width: 640, height: 480, seconds: 1, tagged: false }), 640, 480,
    false],
];

for (const [what, make, w, h, direct] of paths) {
  test(`${what} ${direct ? 'goes the direct path' : 'is drawn by the engine'}`, async () => {
    await withPlayer(async () => {
      const file = make();
      const shown = await loadAndShow(file, w, h);
      assert.equal(shown.directFrames > 0, direct, `${shown.directFrames} direct frames`);
      assert.equal(shown.legacyFrames > 0, !direct, `${shown.legacyFrames} drawn frames`);
      if (what.includes('4:3 target')) return;
      const { pixels } = currentPixels(consumer());
      const { mean } = difference(pixels, ffmpegFrame(file, 0, w, h));
      assert.ok(mean < 3, `mean difference ${mean}`);
    });
  });
}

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
