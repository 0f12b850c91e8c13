// The compositor plug-in in Node.js: start/stop results, argument errors,
// program frames from real producers, tokens, reservations and committed
// frames, slot exhaustion and a resize.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compositorModule, probe, sleep, waitFor, solidSource, pixel, frameFor, W, H,
} from './compositor_support.mjs';

const METHODS = ['stopAsync', 'reserve', 'releaseReservation', 'getCommittedHandle', 'accept', 'acceptTransition',
  'begin', 'frameToken', 'start', 'stop', 'getHandle', 'getFrame', 'diagnostics'];

test('the module is a compositor, and createInstance makes independent ones', async () => {
  for (const name of [...METHODS, 'createInstance']) assert.equal(typeof compositorModule[name], 'function', name);
  const other = compositorModule.createInstance();
  assert.deepEqual(Object.keys(other), METHODS);
  assert.deepEqual(compositorModule.getFrame(), { ok: false, code: -1, message: 'Program IOSurface frame not ready' });
  const d = other.diagnostics();
  assert.deepEqual(
    { running: d.running, requestedFps: d.requestedFps, outputGeneration: d.outputGeneration,
      workerTicks: d.workerTicks, transitionActive: d.transitionActive, transitionPending: d.transitionPending,
      leasedSurfaces: d.leasedSurfaces },
    { running: false, requestedFps: 60, outputGeneration: 0, workerTicks: 0, transitionActive: false,
      transitionPending: false, leasedSurfaces: 0 });
  assert.deepEqual(other.stop(), { ok: true, code: 0, message: 'Program compositor stopped' });

  const red = solidSource(255, 0, 0);
  const blue = solidSource(0, 0, 255);
  assert.deepEqual(compositorModule.start(red.handle(), null, W, H, 60),
    { ok: true, code: 0, message: 'Program compositor started' });
  assert.equal(other.start(blue.handle(), undefined, W, H, 60).message, 'Program compositor started');
  const a = await waitFor('module frame', () => probe.readFrame(compositorModule.getHandle()));
  const b = await waitFor('instance frame', () => probe.readFrame(other.getHandle()));
  assert.deepEqual(pixel(a, 32, 18), [255, 0, 0]);
  assert.deepEqual(pixel(b, 32, 18), [0, 0, 255]);
  const frame = compositorModule.getFrame();
  assert.deepEqual(Object.keys(frame), ['ok', 'code', 'message', 'surfaceId', 'width', 'height', 'pixelFormat',
    'generation', 'source', 'ownsDecoder', 'cpuReadback']);
  assert.equal(frame.width, W);
  assert.equal(frame.pixelFormat, 'BGRA');
  assert.equal(frame.source, 'program-native-compositor');
  assert.ok(frame.generation >= 1);
  compositorModule.stop();
  other.stop();
  assert.equal(compositorModule.getFrame().ok, false);
  assert.ok(compositorModule.diagnostics().composeAttempts > 0, 'counters survive a stop');
});

test('bad arguments give TypeErrors and result objects', async () => {
  const c = compositorModule.createInstance();
  for (const args of [[], [null], [{}], [42]])
    assert.throws(() => c.start(...args), { name: 'TypeError', message: 'base FrameProvider handle is required' });
  const src = solidSource(1, 2, 3);
  // An external of another kind is refused, never read as a provider.
  c.start(src.handle(), null, 16, 16, 60, { frameToken: 1 });
  const { generation } = await frameFor(c, 1);
  const reservation = c.reserve(1, generation);
  assert.throws(() => c.start(reservation), TypeError);
  c.releaseReservation(reservation);
  assert.throws(() => c.reserve(1, 999), { message: 'PROGRAM_READY_PIXELS_UNAVAILABLE' });
  assert.equal(c.frameToken(123456), null);
  assert.equal(c.acceptTransition(1, null), false);
  assert.equal(c.releaseReservation(c.getHandle()), undefined);  // a provider handle is ignored
  assert.throws(() => c.accept(1, c.getHandle()), { message: 'PROGRAM_READY_PIXELS_MISMATCH' });
  const update = c.start(src.handle(), null, 0, 0, 240, { durationMs: 5000, transitionId: 'Dissolve' });
  assert.deepEqual(Object.keys(update), ['ok', 'code', 'message', 'updated', 'retainedLastFrame', 'sourceWidth',
    'sourceHeight', 'sourceChanged', 'configurationChanged', 'transitionArmed', 'transitionWaitingForSource',
    'transactionId']);
  assert.equal(update.message, 'Program compositor source updated');
  assert.equal(update.sourceWidth, W);
  assert.equal(update.configurationChanged, true);  // 16x16 became 1x1
  assert.equal(c.diagnostics().requestedFps, 60);
  c.stop();
});

test('a read the host runtime fails throws its error after the start is done, the value fallen back', async () => {
  const failing = (error) => ({ valueOf() { throw error; } });
  const first = new Error('first'), second = new Error('second');
  const c = compositorModule.createInstance();
  const src = solidSource(10, 20, 30);
  // The first call: the width falls back to 1; everything else applies and the worker runs.
  assert.throws(() => c.start(src.handle(), null, failing(first), H, 30, { frameToken: 4 }), (e) => e === first);
  assert.deepEqual([c.diagnostics().running, c.diagnostics().requestedFps], [true, 30]);
  assert.deepEqual([(await frameFor(c, 4)).width, c.getFrame().height], [1, H]);
  // A later call: the first of several failed reads is thrown; the others fall back too.
  const other = solidSource(40, 50, 60);
  const options = {
    transform: { get scale() { throw first; } },
    transitionId: 'dissolve',
    get durationMs() { throw second; },
    transactionId: 7,
    frameToken: failing(second),
  };
  assert.throws(() => c.start(other.handle(), null, W, failing(second), 60, options), (e) => e === second);
  const d = c.diagnostics();
  assert.deepEqual([d.activeTransactionId, d.transitionPending, d.requestedFps], [7, false, 60], 'no transition: durationMs is 0');
  const frame = await waitFor('a frame of the new size', () => (c.getFrame().width === W ? c.getFrame() : null));
  assert.equal(frame.height, 1);
  // "liveOverlay" is read whenever an overlay handle is passed, even one without a provider.
  let reads = 0;
  const counted = { get liveOverlay() { reads += 1; return true; } };
  c.start(other.handle(), null, W, H, 60, counted);
  c.start(other.handle(), probe.emptyHandle(), W, H, 60, counted);
  assert.equal(reads, 1);
  c.stop();
});

test('start reads its arguments in order, and fps only when the call does not wait for its source', () => {
  const c = compositorModule.createInstance();
  const a = solidSource(1, 1, 1), b = solidSource(2, 2, 2);
  let log = [];
  const number = (name, value) => ({ valueOf() { log.push(name); return value; } });
  // Every key is looked up with the property-exists test first.
  const options = (values) => new Proxy(values, { has(target, key) { log.push(key); return key in target; } });
  const call = (base, values, fps = 30) =>
    c.start(base.handle(), probe.emptyHandle(), number('width', W), number('height', H), number('fps', fps),
      options({ frameToken: number('frameToken.valueOf', 1), ...values }));
  const read = (result) => { const order = log; log = []; return [result.transitionWaitingForSource, order]; };
  const transformKeys = ['transform', 'rotate', 'fit', 'scale', 'stretchX', 'stretchY', 'offsetX', 'offsetY',
    'cropTop', 'cropRight', 'cropBottom', 'cropLeft', 'background'];
  const optionKeys = ['transitionId', 'durationMs', 'transactionId', 'liveOverlay', 'strictBaseCadence',
    'frameToken', 'frameToken.valueOf', 'deferTransition'];
  const all = ['width', 'height', ...transformKeys, ...optionKeys, 'fps'];
  const dissolve = (transactionId) => ({ transitionId: 'dissolve', durationMs: 400, transactionId });
  assert.deepEqual(read(call(a, {})), [undefined, all]);
  // The same source with a new transaction waits for the next source: its rate is not read.
  assert.deepEqual(read(call(a, dissolve(8), 12)), [true, all.slice(0, -1)]);
  assert.equal(c.diagnostics().requestedFps, 30);
  // The next source arms it and takes its rate.
  assert.deepEqual(read(call(b, dissolve(8), 12)), [false, all]);
  assert.equal(c.diagnostics().requestedFps, 12);
  c.stop();
});

test('program frames follow the requested rate at 30 and 60 frames per second, over an overlay', async () => {
  const results = await Promise.all([30, 60].map(async (fps) => {
    const c = compositorModule.createInstance();
    const base = probe.createSource(W, H);
    base.fill(0, 200, 0, 255);
    base.publish();
    const overlay = probe.createSource(W, H);
    overlay.fill(0, 0, 0, 0);  // transparent: the base shows through
    overlay.publish();
    base.produce(fps);
    c.start(base.handle(), overlay.handle(), W, H, fps, { liveOverlay: true });
    await waitFor('first frame', () => c.getFrame().ok);
    const first = c.getFrame().generation;
    const seen = [];
    const until = Date.now() + 1000;
    while (Date.now() < until) {
      seen.push(c.getFrame().generation);
      await sleep(3);
    }
    const last = c.getFrame().generation;
    const frame = probe.readFrame(c.getHandle());
    base.stopProducing();
    c.stop();
    return { fps, frames: last - first, seen, frame };
  }));
  for (const { fps, frames, seen, frame } of results) {
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i] >= seen[i - 1], 'generations never go back');
    // Never faster than asked; how close a slow machine comes to the rate is the
    // benchmark's business, the pacing itself is covered by the cadence tests.
    assert.ok(frames >= 2, `frames keep coming: ${frames} in 1 s at ${fps} fps`);
    assert.ok(frames <= fps * 1.5, `${frames} frames in 1 s at ${fps} fps`);
    assert.deepEqual(pixel(frame, 10, 10), [0, 200, 0]);
  }
});

test('tokens, reservations and committed frames', async () => {
  const c = compositorModule.createInstance();
  const red = solidSource(255, 0, 0);
  c.start(red.handle(), null, W, H, 60, { frameToken: 5 });
  const frame = await frameFor(c, 5);
  const g = frame.generation;
  assert.throws(() => c.reserve(6, g), { message: 'PROGRAM_READY_PIXELS_UNAVAILABLE' });
  const r1 = c.reserve(5, g);
  const r2 = c.reserve(5, g);
  assert.equal(c.diagnostics().leasedSurfaces, 1, 'two holds on one surface count once');
  assert.throws(() => c.accept(6, r1), { message: 'PROGRAM_READY_PIXELS_MISMATCH' });
  assert.equal(c.accept(5, r1), g);
  const committed = probe.readFrame(c.getCommittedHandle());
  assert.equal(committed.generation, g);
  assert.equal(committed.surfaceId, frame.surfaceId);
  assert.deepEqual(pixel(committed, 5, 5), [255, 0, 0]);
  const again = c.accept(5, r1);
  assert.ok(again > g, 'accepting the same frame again gives a newer committed generation');
  assert.equal(c.frameToken(again), 5);
  c.releaseReservation(r1);
  c.releaseReservation(r1);  // a second release does nothing
  assert.equal(c.diagnostics().leasedSurfaces, 1);
  c.releaseReservation(r2);
  assert.equal(c.diagnostics().leasedSurfaces, 0);
  assert.throws(() => c.accept(5, r2), { message: 'PROGRAM_READY_PIXELS_MISMATCH' });

  // A new scene's token: the committed provider keeps the accepted scene.
  const blue = solidSource(0, 0, 255);
  c.start(blue.handle(), null, W, H, 60, { frameToken: 6 });
  const next = await frameFor(c, 6);
  assert.deepEqual(pixel(probe.readFrame(c.getHandle()), 5, 5), [0, 0, 255]);
  assert.deepEqual(pixel(probe.readFrame(c.getCommittedHandle()), 5, 5), [255, 0, 0]);
  assert.equal(typeof c.accept(6), 'number');
  assert.deepEqual(pixel(probe.readFrame(c.getCommittedHandle()), 5, 5), [0, 0, 255]);
  assert.ok(c.diagnostics().committedGeneration >= next.generation);
  assert.equal(c.accept(99), undefined, 'no frame was made for token 99');

  c.stop();
  assert.equal(c.accept(6), undefined, 'nothing is committed while stopped');
  assert.equal(probe.readFrame(c.getCommittedHandle()), null);
});

test('readers holding every program surface count as slot exhaustion, and a resize keeps generations going', async () => {
  const c = compositorModule.createInstance();
  const base = probe.createSource(W, H);
  base.fill(9, 9, 9, 255);
  base.publish();
  base.produce(60);
  c.start(base.handle(), null, W, H, 60, { frameToken: 1 });
  await frameFor(c, 1);
  const holder = probe.createHolder(c.getHandle());
  let held = 0;
  await waitFor('readers on all eight surfaces', () => (held = holder.take()) === 8, 10000);
  const before = c.diagnostics().slotUnavailable;
  await waitFor('slot exhaustion counted', () => c.diagnostics().slotUnavailable >= before + 3);
  const stuck = c.getFrame().generation;
  holder.releaseAll();
  await waitFor('compositions again', () => c.getFrame().generation > stuck);

  // Resize while frames are in flight: the new ring's first frame follows on.
  c.start(base.handle(), null, 2 * W, 2 * H, 60, { frameToken: 2 });
  const big = await frameFor(c, 2);
  assert.equal(big.width, 2 * W);
  let lastSmall = 0;
  let firstBig = Infinity;
  for (let g = big.generation; g > 0 && g > big.generation - 400; g--) {
    const t = c.frameToken(g);
    if (t === 2) firstBig = g;
    if (t === 1) { lastSmall = g; break; }
  }
  assert.equal(firstBig, lastSmall + 1);
  base.stopProducing();
  c.stop();
});

test('a cleared base composes nothing and the worker does not spin', async () => {
  const c = compositorModule.createInstance();
  const base = solidSource(1, 1, 1);
  c.start(base.handle(), null, W, H, 60);
  await waitFor('frame', () => c.getFrame().ok);
  base.clear();
  await sleep(50);
  const a = c.diagnostics();
  await sleep(300);
  const b = c.diagnostics();
  assert.equal(b.composeAttempts, a.composeAttempts);
  assert.equal(b.skippedUnchanged, a.skippedUnchanged, 'a base that is not live counts nothing');
  assert.ok(b.workerTicks - a.workerTicks < 60, `${b.workerTicks - a.workerTicks} ticks in 300 ms`);
  c.stop();
});
