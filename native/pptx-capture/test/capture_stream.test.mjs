// A simulated window captured into a frame provider: the stream's geometry
// and settings, published frames, the backing kept while a frame is read and
// frame-rate changes in place.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import {
  BGRA, F420V, capture, consumer, makeWindow, platform, running, streamOf, streamsOf, turns, until,
} from './capture_support.mjs';

afterEach(() => platform.captureReset());

test('a 1920x1080 window with crop and slide aspect gives the capture geometry', async () => {
  const cases = [
    { crop: 0, aspect: 0, rect: [0, 0, 1920, 1080], out: [1920, 1080] },
    { crop: 40, aspect: 4 / 3, rect: [266.667, 40, 1386.667, 1040], out: [1387, 1040] },
    { crop: 0, aspect: 1, rect: [420, 0, 1080, 1080], out: [1080, 1080] },
    { crop: 0, aspect: 3, rect: [0, 220, 1920, 640], out: [1920, 640] },
    { crop: -5, aspect: 12, rect: [0, 0, 1920, 1080], out: [1920, 1080] },
    { crop: 100, aspect: 0, rect: [0, 100, 1920, 980], out: [1920, 980] },
  ];
  for (const c of cases) {
    const win = makeWindow();
    assert.equal(capture.ensureProducer(win.id, 10, undefined, c.crop, c.aspect).ok, true);
    const s = await running(win);
    const r = s.sourceRect;
    [r.x, r.y, r.width, r.height].forEach((v, i) => assert.ok(Math.abs(v - c.rect[i]) < 1e-2, `${JSON.stringify(c)}: ${JSON.stringify(r)}`));
    assert.deepEqual([s.width, s.height], c.out, JSON.stringify(c));
    const st = capture.status(win.id);
    assert.equal(st.cropTop, Math.max(0, c.crop));
    assert.equal(st.slideAspect, c.aspect);
    assert.deepEqual((await capture.stopProducer(win.id)), { ok: true, message: 'producer stopped' });
    platform.closeWindow(win.view);
  }
});

test('the stream is configured for the target rate, queue depth 2, no cursor or audio, BGRA unless 420v is asked for', async () => {
  const formats = [[undefined, BGRA], ['bgra', BGRA], ['BGRA', BGRA], ['420v', F420V], ['nv12', BGRA]];
  for (const [format, expected] of formats) {
    const win = makeWindow(640, 360);
    capture.ensureProducer(win.id, 24, format);
    const s = await running(win);
    assert.equal(s.pixelFormat, expected, String(format));
    assert.deepEqual([s.intervalValue, s.intervalTimescale, s.queueDepth], [1, 24, 2]);
    assert.deepEqual([s.showsCursor, s.capturesAudio, s.sampleRate, s.channelCount], [false, false, 48000, 2]);
    const reader = consumer(win.id);
    await until(() => reader.status().generation >= 1, 'a frame');
    assert.equal(reader.status().pixelFormat, expected);
    await capture.stopProducer(win.id);
    platform.closeWindow(win.view);
  }
});

test('frames are published with generations 1, 2, 3... in arrival order, incomplete ones dropped', async () => {
  const win = makeWindow(800, 600);
  platform.captureQueueFrameStatuses([0, 1, 2, -1, 3, 4, 5, 0]);
  capture.ensureProducer(win.id, 60);
  const reader = consumer(win.id);
  const seen = [];
  let last = 0;
  while (seen.length < 8) {
    const frame = await until(() => reader.acquire('next', last), 'the next frame');
    seen.push(frame.generation);
    assert.deepEqual([frame.width, frame.height], [800, 600]);
    last = frame.generation;
    frame.release();
  }
  for (let i = 1; i < seen.length; i++) assert.ok(seen[i] > seen[i - 1], `rising: ${seen}`);
  // Every counted frame was published: the generation is the frame count
  // (so the first was 1), and five of the first eight samples were dropped.
  let gen, frames;
  do {
    gen = reader.status().generation;
    frames = capture.status(win.id).frames;
  } while (reader.status().generation !== gen);
  assert.ok(frames === gen || frames === gen + 1, `frames ${frames} generation ${gen}`);
  assert.ok(streamOf(win.number).frames >= frames + 5, 'the incomplete samples were not counted');
  assert.equal(reader.status().topDown, true);
  assert.equal(capture.status(win.id).ready, true);
  await capture.stopProducer(win.id);
});

test('a frame being read keeps its pixel buffer out of the stream\'s reuse', async () => {
  const win = makeWindow(320, 180);
  capture.ensureProducer(win.id, 60);
  const reader = consumer(win.id);
  await until(() => reader.status().generation >= 2, 'two frames');
  const held = reader.acquire('current');
  const pixels = platform.readSurfacePlane(held.surfaceId, 0).subarray(0, 8);
  const s0 = streamOf(win.number);
  assert.ok(s0.poolSurfaces.includes(held.surfaceId), 'the frame is a stream buffer');
  // With two buffers, one held by the reader and one current, the stream waits.
  await until(() => streamOf(win.number).poolExhausted >= s0.poolExhausted + 5, 'the pool to run dry');
  const stalled = reader.status().generation;
  assert.ok(stalled <= held.generation + 1, `published ${stalled} after ${held.generation}`);
  assert.deepEqual(platform.readSurfacePlane(held.surfaceId, 0).subarray(0, 8), pixels);
  held.release();
  await until(() => reader.status().generation > stalled + 2, 'frames after the release');
  await capture.stopProducer(win.id);
});

test('setProducerFps changes the rate in place with one update in flight', async () => {
  const win = makeWindow(640, 360);
  capture.ensureProducer(win.id, 30);
  await running(win);
  await until(() => capture.status(win.id).maximumFrameGapMs > 0, 'gap statistics');
  const same = capture.setProducerFps(win.id, 30);
  assert.deepEqual(same, { ok: true, message: 'producer fps updated without recreation', fps: 30, recreated: false });
  assert.ok(capture.status(win.id).maximumFrameGapMs > 0, 'the same target keeps the statistics');

  platform.captureHold('update');
  const frames = capture.status(win.id).frames;
  assert.equal(capture.setProducerFps(win.id, 12).fps, 12);
  const reset = capture.status(win.id);
  assert.deepEqual([reset.maximumFrameGapMs, reset.lateFrameCount], [0, 0]);
  assert.ok(reset.frames >= frames, 'frames are not reset');
  capture.setProducerFps(win.id, 90);
  capture.setProducerFps(win.id, 45);
  await turns();
  assert.equal(platform.captureHeldCount('update'), 1);
  assert.equal(streamOf(win.number).updates, 1);
  assert.deepEqual([capture.status(win.id).targetFps, capture.status(win.id).appliedFps], [45, 30]);

  platform.captureReleaseHeld('update');
  await until(() => capture.status(win.id).appliedFps === 45, 'the latest target applied');
  const s = streamOf(win.number);
  assert.equal(s.updates, 2, 'the first update, then the latest target');
  assert.deepEqual([s.intervalValue, s.intervalTimescale, s.queueDepth], [1, 45, 2]);
  assert.equal(streamsOf(win.number).length, 1, 'no new stream');

  // A second ensure changes only the target rate and reconfigures nothing.
  capture.ensureProducer(win.id, 20, '420v', 100, 2);
  await turns();
  const st = capture.status(win.id);
  assert.deepEqual([st.targetFps, st.appliedFps, st.cropTop, st.slideAspect], [20, 45, 0, 0]);
  assert.deepEqual([streamOf(win.number).pixelFormat, streamOf(win.number).updates], [BGRA, 2]);
  assert.equal(streamsOf(win.number).length, 1);
  // The same target again still applies it to the stream.
  capture.setProducerFps(win.id, 20);
  await until(() => capture.status(win.id).appliedFps === 20, 'the ensured rate applied');

  // A failed update leaves the producer running and is issued again.
  platform.captureFailUpdate();
  capture.setProducerFps(win.id, 15);
  await until(() => capture.status(win.id).appliedFps === 15, 'the retried update');
  assert.equal(streamOf(win.number).updates, 5, 'one failed update, then its retry');
  assert.deepEqual([capture.status(win.id).failed, capture.status(win.id).message], [false, '']);
  await capture.stopProducer(win.id);
});

test('refreshGeometry re-reads a window with a slide aspect; others are left alone', async () => {
  const slide = makeWindow(1920, 1080);
  const plain = makeWindow(1280, 720);
  capture.ensureProducer(slide.id, 10, 'bgra', 0, 16 / 9);
  capture.ensureProducer(plain.id, 10);
  await running(slide);
  await running(plain);
  platform.setWindowFrame(slide.view, { cocoaFrame: { x: 0, y: 0, width: 1000, height: 1000 } });
  assert.deepEqual(capture.refreshGeometry('ignored'), { ok: true, message: 'geometry refresh requested' });
  await until(() => streamOf(slide.number).height === 563, 'the new geometry');
  const s = streamOf(slide.number);
  assert.deepEqual([s.width, s.sourceRect.y], [1000, (1000 - 562.5) / 2]);
  assert.equal(streamOf(plain.number).updates, 0);
  await capture.stopProducer(slide.id);
  await capture.stopProducer(plain.id);
});

test('late frames: a gap over 1.5 intervals of the target counts', async () => {
  const win = makeWindow(320, 180);
  capture.ensureProducer(win.id, 30);
  await until(() => capture.status(win.id).frames >= 3, 'frames');
  const before = capture.status(win.id);
  // Five idle samples in a row: the next complete frame is at least six intervals later.
  platform.captureQueueFrameStatuses([1, 1, 1, 1, 1]);
  const delivered = streamOf(win.number).frames;
  await until(() => streamOf(win.number).frames >= delivered + 8, 'the idle samples to pass');
  const after = capture.status(win.id);
  assert.ok(after.lateFrameCount >= before.lateFrameCount + 1, `late ${before.lateFrameCount} -> ${after.lateFrameCount}`);
  assert.ok(after.maximumFrameGapMs > 4 * 33, `gap ${after.maximumFrameGapMs}`);
  await capture.stopProducer(win.id);
});
