// Producer lifecycle through the plug-in's exports: the failure table, stops
// during the start, handles after a stop, and the argument edge cases.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { capture, consumer, makeWindow, platform, running, streamOf, streamsOf, turns, until } from './capture_support.mjs';

afterEach(() => platform.captureReset());

async function failure(id) {
  const st = await until(() => capture.status(id).failed && capture.status(id), `${id} to fail`);
  assert.equal(st.ok, false);
  assert.equal(st.starting, false);
  return st.message;
}

test('start failures end in failed with the message of the table', async () => {
  const closed = makeWindow();
  platform.closeWindow(closed.view);
  const cases = [
    { name: 'closed window', id: closed.id, message: 'Selected application window not found' },
    { name: 'missing display', id: 'display:987654', message: 'Selected display not found' },
    {
      name: 'refused permission',
      arrange: () => platform.captureFailContentLookup(-3801, 'The user declined TCCs for application, window, display capture'),
      message: 'The user declined TCCs for application, window, display capture',
    },
    { name: 'output with error', arrange: () => platform.captureFailAddOutput(true), message: 'Failed to add stream output' },
    { name: 'output without error', arrange: () => platform.captureFailAddOutput(false), message: 'stream output failed' },
    { name: 'start', arrange: () => platform.captureFailStart(), message: 'Failed to start the stream' },
  ];
  for (const c of cases) {
    const id = c.id ?? makeWindow(320, 180).id;
    c.arrange?.();
    assert.equal(capture.ensureProducer(id, 10).ok, true, c.name);
    assert.equal(await failure(id), c.message, c.name);
    // A failed producer is never restarted by ensureProducer.
    const streams = platform.captureStreams().length;
    capture.ensureProducer(id, 10);
    await turns();
    assert.equal(capture.status(id).failed, true, c.name);
    assert.equal(platform.captureStreams().length, streams, c.name);
    assert.deepEqual(await capture.stopProducer(id), { ok: true, message: 'producer stopped' }, c.name);
  }
});

test('a stream that stops by itself fails the producer with or without an error', async () => {
  for (const [code, message] of [[null, 'capture stopped'], [-3815, 'The display was disconnected']]) {
    const win = makeWindow(320, 180);
    capture.ensureProducer(win.id, 30);
    const reader = consumer(win.id);
    const s = await running(win);
    await until(() => capture.status(win.id).ready, 'ready');
    assert.equal(platform.captureStopStream(s.index, code, message), true);
    assert.equal(await failure(win.id), message);
    const st = capture.status(win.id);
    assert.deepEqual([st.ready, st.failed], [false, true]);
    // The provider keeps the last frame until the producer is stopped.
    assert.equal(reader.status().live, true);
    assert.deepEqual(await capture.stopProducer(win.id), { ok: true, message: 'producer stopped' });
    assert.equal(reader.status().live, false);
  }
});

test('stopProducer during the content lookup resolves at once and nothing starts', async () => {
  const win = makeWindow(320, 180);
  platform.captureHold('content');
  capture.ensureProducer(win.id, 10);
  assert.equal(capture.status(win.id).starting, true);
  assert.deepEqual(await capture.stopProducer(win.id), { ok: true, message: 'producer stopped' });
  platform.captureReleaseHeld('content');
  await turns();
  assert.equal(streamsOf(win.number).length, 0);
});

test('stopProducer during the stream start settles only after the started stream is stopped', async () => {
  const win = makeWindow(320, 180);
  platform.captureHold('start');
  capture.ensureProducer(win.id, 10);
  await until(() => platform.captureHeldCount('start') === 1, 'the start in flight');
  let settled = false;
  const stopped = capture.stopProducer(win.id).then((r) => {
    settled = true;
    return r;
  });
  await turns();
  assert.equal(settled, false, 'the stop waits for the start');
  assert.equal(capture.status(win.id).message, 'producer not found');
  platform.captureReleaseHeld('start');
  assert.deepEqual(await stopped, { ok: true, message: 'producer stopped' });
  assert.equal(streamOf(win.number)?.running ?? false, false, 'the new stream was stopped');

  // A start that fails while the stop waits lets the stop succeed.
  const other = makeWindow(320, 180);
  platform.captureHold('start');
  platform.captureFailStart();
  capture.ensureProducer(other.id, 10);
  await until(() => platform.captureHeldCount('start') === 1, 'the second start in flight');
  const second = capture.stopProducer(other.id);
  platform.captureReleaseHeld('start');
  assert.deepEqual(await second, { ok: true, message: 'producer stopped' });
});

test('a handle taken before the stop stays usable and shows no frame after it; the id can be ensured again', async () => {
  const win = makeWindow(320, 180);
  capture.ensureProducer(win.id, 30);
  const handle = capture.getFrameProviderHandle(win.id);
  const reader = consumer(win.id);
  await until(() => reader.status().generation >= 1, 'a frame');
  await capture.stopProducer(win.id);
  assert.equal(capture.getFrameProviderHandle(win.id), null);
  assert.equal(reader.status().live, false);
  assert.equal(reader.acquire('current'), null);
  assert.ok(handle);
  capture.ensureProducer(win.id, 30);
  const again = consumer(win.id);
  await until(() => again.status().generation >= 1, 'a frame of the new producer');
  assert.equal(reader.status().live, false, 'the old provider stays cleared');
  await capture.stopProducer(win.id);
});

test('a display is captured whole', async () => {
  const display = platform.addDisplay({ width: 1280, height: 720 });
  const id = `display:${display}`;
  capture.ensureProducer(id, 10, undefined, 0, 4 / 3);
  await until(() => capture.status(id).appliedFps === 10, 'the display stream');
  const s = streamOf(display, 'displayId');
  assert.deepEqual([s.width, s.height, s.sourceRect.x], [960, 720, 160]);
  capture.refreshGeometry();
  await turns();
  assert.equal(streamOf(display, 'displayId').updates, 0, 'no geometry refresh for displays');
  await capture.stopProducer(id);
  platform.removeDisplay(display);
});

test('argument edge cases', async () => {
  assert.deepEqual(capture.capabilities(), {
    ok: true, message: 'single ScreenCaptureKit source with leased GPU frames', singleProducer: true,
    cpuReadback: false, fanOut: true, iosurfaceExport: true, bgraProducer: true, windowAudioPcm: false,
  });
  assert.deepEqual(capture.ensureProducer(), { ok: false, message: 'source id is required' });
  assert.throws(() => capture.ensureProducer(5), { name: 'TypeError', message: 'source id must be a string' });
  for (const bad of ['window:0', 'screen:4', 'window:', 'display:x']) {
    assert.deepEqual(capture.ensureProducer(bad), { ok: false, message: 'invalid capture source id' }, bad);
  }
  // Rates: through status of producers whose windows do not exist.
  let unknown = 900000;
  for (const [fps, expected] of [[0, 1], [-3, 1], [61, 60], ['12', 5], [undefined, 5], [24, 24]]) {
    const id = `window:${++unknown}`;
    assert.deepEqual(capture.ensureProducer(id, fps), { ok: true, message: 'producer ensured', sourceId: id });
    assert.equal(capture.status(id).targetFps, expected, String(fps));
    await capture.stopProducer(id);
  }
  assert.deepEqual(capture.setProducerFps('window:1'), { ok: false, message: 'source id and fps are required' });
  assert.deepEqual(capture.setProducerFps('window:424242', 5), { ok: false, message: 'producer not found' });
  assert.deepEqual(capture.status(), { ok: false, message: 'source id is required' });
  assert.deepEqual(capture.status('window:424242'), { ok: false, message: 'producer not found' });
  assert.throws(() => capture.status(7), { name: 'TypeError', message: 'source id must be a string' });
  assert.equal(capture.getFrameProviderHandle(), null);
  assert.equal(capture.getFrameProviderHandle('window:424242'), null);
  assert.deepEqual(capture.stopProducer(5), { ok: false, message: 'source id is required' });
  assert.deepEqual(capture.stopProducer(), { ok: false, message: 'source id is required' });
  assert.deepEqual(await capture.stopProducer('window:424242'), { ok: true, message: 'producer stopped' });
  // Status of a new producer.
  const win = makeWindow(320, 180);
  capture.ensureProducer(win.id, 8, undefined, 12.5, 1.5);
  const st = capture.status(win.id);
  assert.deepEqual(
    { starting: st.starting, failed: st.failed, frameProviderOnly: st.frameProviderOnly, cropTop: st.cropTop, slideAspect: st.slideAspect },
    { starting: true, failed: false, frameProviderOnly: true, cropTop: 12.5, slideAspect: 1.5 });
  await running(win);
  await capture.stopProducer(win.id);
});
