// What the video source tests share: the plug-in, a consumer of its frame
// provider, clips made by ffmpeg, and waits on `status`.
import assert from 'node:assert/strict';
import { ffmpeg, ffmpegClip, waitFor } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const video = loadNative('qrb_video_source');
export const platform = loadTestNative('qrb_platform_testing');
const probe = loadTestNative('frame_provider_probe_a');

// Generous bounds: the machine is shared by several builds.
export const SLOW_MS = 60_000;

const BT709 = ['-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv'];

// A BT.709 limited-range H.264 clip of testsrc2 frames, `seconds` long
// (untagged when `tagged` is false); `rotate` (degrees) is written as the
// stream's display rotation; `container` 'mkv' copies it into Matroska.
export function clip({ width = 1280, height = 720, rate = 30, seconds = 2, rotate, tagged = true, container } = {}) {
  let file = ffmpegClip(['-f', 'lavfi', '-i', `testsrc2=size=${width}x${height}:rate=${rate}`, '-t', String(seconds),
    '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', ...(tagged ? BT709 : [])], '.mp4');
  if (rotate !== undefined) file = ffmpegClip(['-i', file, '-c', 'copy', '-metadata:s:v:0', `rotate=${rotate}`], '.mp4');
  if (container === 'mkv') file = ffmpegClip(['-i', file, '-c', 'copy'], '.mkv');
  return file;
}

// A 3840x2160 clip, the kind the direct path converts.
export function clip4k({ seconds = 1, rotate, container } = {}) {
  return clip({ width: 3840, height: 2160, rate: 10, seconds, rotate, container });
}

// The BGRA pixels ffmpeg decodes frame `index` of `file` into, scaled to w x h.
export function ffmpegFrame(file, index, w, h, filters = []) {
  return ffmpeg(['-i', file, '-vf', [`select=eq(n\\,${index})`, ...filters, `scale=${w}:${h}`].join(','),
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'bgra', '-']);
}

// A created player whose render thread is ready.
export async function readyPlayer(noAudio = true) {
  video.create(noAudio);
  await waitFor('contextReady', () => video.status().contextReady, SLOW_MS);
}

// Polls status until check(status) holds; that status.
export function waitStatus(what, check, ms = SLOW_MS) {
  return waitFor(() => `${what} (status ${JSON.stringify(video.status())})`, () => {
    const s = video.status();
    return check(s) ? s : null;
  }, ms);
}

// Loads `file` and waits for its first published frame; the status then.
export async function loadAndShow(file, w, h, options) {
  const before = video.status().generation;
  video.load(file, w, h, options);
  return waitStatus('the first frame', (s) => s.generation > before && s.width === w);
}

// A consumer of the player's provider (a plug-in of its own, as the
// compositor is).
export function consumer() {
  return probe.consume(video.getFrameProviderHandle());
}

// The current frame's packed BGRA pixels.
export function currentPixels(reader) {
  const frame = reader.acquire('current');
  assert.ok(frame, 'a current frame');
  try {
    return { frame, pixels: platform.readSurfacePlane(frame.surfaceId, 0) };
  } finally {
    frame.release();
  }
}

// The mean absolute difference per colour channel of two BGRA images, and
// the largest.
export function difference(a, b) {
  assert.equal(a.length, b.length);
  let sum = 0, max = 0, n = 0;
  for (let i = 0; i < a.length; i += 4) {
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(a[i + c] - b[i + c]);
      sum += d;
      if (d > max) max = d;
      n++;
    }
  }
  return { mean: sum / n, max };
}

// Runs fn with the player disposed afterwards, whatever happens.
export async function withPlayer(fn, noAudio = true) {
  await readyPlayer(noAudio);
  try {
    return await fn();
  } finally {
    video.dispose();
  }
}

export function expectFailure(fn, message, nativeStatus = -1) {
  assert.throws(fn, (error) => {
    assert.equal(error.constructor, Error, `an Error, not a ${error.name}`);
    assert.equal(error.message, message);
    assert.equal(error.code, 'NATIVE_VIDEO_FAILED');
    assert.equal(error.nativeStatus, nativeStatus);
    return true;
  });
}
