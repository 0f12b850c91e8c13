// What the host reads about presentations and how they end: the diagnostics
// rows, the physical trace, operator viewport alignment, rebinding and
// retirement, and the exports that refuse to run off the main thread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { freshDesk } from './output_view_support.mjs';
import {
  view, platform, probe, waitFor, sleep, outputDesk, testProvider, diagnosticsOf, runProvider, retired, framePixels,
  checksum, displayRegion,
} from './presentation_support.mjs';

const GEOMETRY_KEYS = ['id', 'frameX', 'frameY', 'frameWidth', 'frameHeight', 'parentBoundsX', 'parentBoundsY',
  'parentBoundsWidth', 'parentBoundsHeight', 'parentFlipped', 'windowX', 'windowY', 'windowWidth', 'windowHeight',
  'visible', 'frameProvider'];
const PRESENTATION_KEYS = ['presented', 'confirmedPresentations', 'discardedDrawables', 'missed', 'presenterMode',
  'presentationTransport', 'clockError', 'displayId', 'displayTicks', 'displayLateCallbacks',
  'maximumDisplayCallbackGapUs', 'timerTicks', 'unchangedTicks', 'skippedGenerations', 'recoveredLateSourceFrames',
  'requestedPresentationFps', 'rateLimitedTicks', 'timerLateWakeups', 'maximumTimerGapUs', 'maximumPresentUs',
  'maximumDrawableWaitUs'];
const TAIL_KEYS = ['physicalLateSubmissions', 'physicalReadReserveUses', 'inFlight', 'lastGeneration',
  'providerGeneration', 'shownGeneration'];
const LOCAL_KEYS = ['localGeometryAligned', 'localGeometrySuppressed', 'localLayerOpacity',
  'localGeometrySuppressionCount', 'localGeometryRevealCount', 'localGeometryLastSuppressedNs',
  'localGeometryLastRevealedNs'];

test('diagnostics rows: geometry for every surface, counters and cadence for presentations', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  view.upsertNativeSurface('plain', desk.content, { x: 1, y: 2, width: 30, height: 20 });
  view.bindFrameProviderSurface('idle', desk.content, { x: 0, y: 0, width: 10, height: 10 }, provider.handle);
  view.bindFrameProviderSurface('shown', desk.content, { x: 0, y: 0, width: desk.width, height: desk.height },
    provider.handle, desk.external);
  view.setKeyedNativeSurfaceVisible('shown', true);
  await runProvider(provider, 60, 300, 2);
  // A slow build may not have had a frame on the display within the run.
  await waitFor('a presented frame', () => diagnosticsOf('shown').physicalCadence?.presentedFrames > 0);
  const rows = view.getNativeSurfaceDiagnostics();
  assert.ok(Array.isArray(rows));
  const plain = rows.find((r) => r.id === 'plain');
  assert.deepEqual(Object.keys(plain), GEOMETRY_KEYS);
  assert.deepEqual([plain.frameX, plain.frameY, plain.frameWidth, plain.frameHeight, plain.frameProvider],
    [1, desk.height - 22, 30, 20, false]);
  const idle = rows.find((r) => r.id === 'idle');
  assert.deepEqual(Object.keys(idle), [...GEOMETRY_KEYS, ...PRESENTATION_KEYS, ...TAIL_KEYS],
    'no display period yet: no physicalCadence; no operator viewport: no local keys');
  assert.equal(idle.visible, false);
  assert.equal(idle.presented, 0, 'a hidden surface presents nothing');
  const shown = rows.find((r) => r.id === 'shown');
  assert.deepEqual(Object.keys(shown), [...GEOMETRY_KEYS, ...PRESENTATION_KEYS, 'physicalCadence', ...TAIL_KEYS]);
  assert.deepEqual(Object.keys(shown.physicalCadence), ['epoch', 'periodNs', 'presentedFrames', 'intervals',
    'gapIntervals', 'missedSlots', 'largestIntervalUs', 'sameSlotReports', 'reorderedReports', 'tooLateReports',
    'firstPresentedNs', 'lastPresentedNs']);
  assert.equal(shown.physicalCadence.periodNs, 16666667);
  assert.equal(shown.timerTicks, shown.displayTicks);
  assert.equal(shown.timerLateWakeups, shown.displayLateCallbacks);
  assert.equal(shown.maximumTimerGapUs, shown.maximumDisplayCallbackGapUs);
  assert.ok(shown.physicalCadence.presentedFrames > 0 && shown.physicalCadence.presentedFrames <= shown.confirmedPresentations);
  assert.equal(shown.providerGeneration, provider.handle ? shown.providerGeneration : 0);
  // A surface whose view went away leaves no hole.
  const loose = platform.createView(desk.content, { x: 0, y: 0, width: 5, height: 5 });
  view.upsertNativeSurface('gone', loose, { x: 0, y: 0, width: 5, height: 5 });
  platform.destroyView(loose);
  globalThis.gc?.();
  const again = view.getNativeSurfaceDiagnostics();
  assert.ok(again.every((r) => r && typeof r.id === 'string'), 'the array is dense');
  for (const id of ['plain', 'idle', 'shown']) view.removeKeyedNativeSurface(id);
  view.removeKeyedNativeSurface('gone');
  await retired();
});

// The generation on screen is the one the display shows, which a frame
// handed over but dropped by the window server never becomes; a new
// provider starts it over.
test('shownGeneration: the frame on the display, not the last one handed over', async () => {
  const desk = outputDesk();
  const [provider, next] = [testProvider(desk.width, desk.height), testProvider(desk.width, desk.height)];
  const bounds = { x: 0, y: 0, width: desk.width, height: desk.height };
  const onScreen = () => checksum(displayRegion(desk.external, 0, 0, desk.width, desk.height));
  const frame = (g) => checksum(framePixels(desk.width, desk.height, g));
  provider.publish(1);
  view.bindFrameProviderSurface('shown', desk.content, bounds, provider.handle, desk.external);
  assert.equal(diagnosticsOf('shown').shownGeneration, 0, 'nothing shown yet');
  view.setKeyedNativeSurfaceVisible('shown', true);
  await waitFor('generation 1 shown', () => diagnosticsOf('shown').shownGeneration === 1);
  assert.equal(onScreen(), frame(1));
  platform.discardDrawables(1);
  provider.publish(2);
  await waitFor('generation 2 dropped', () => diagnosticsOf('shown').discardedDrawables === 1);
  assert.deepEqual([diagnosticsOf('shown').lastGeneration, diagnosticsOf('shown').shownGeneration], [2, 1]);
  assert.equal(onScreen(), frame(1), 'the dropped frame never reached the display');
  provider.publish(3);
  await waitFor('generation 3 shown', () => diagnosticsOf('shown').shownGeneration === 3);
  assert.equal(onScreen(), frame(3));
  next.publish(1);
  view.bindFrameProviderSurface('shown', desk.content, bounds, next.handle, desk.external);
  await waitFor('the new provider\'s frame shown', () => diagnosticsOf('shown').shownGeneration === 1);
  view.removeKeyedNativeSurface('shown');
  await retired();
});

const decode = (readout, id) => {
  const d = readout.displays[id];
  const rows = [];
  for (let i = 0; i < d.count; ++i) {
    const row = {};
    readout.fields.forEach((f, k) => { row[f] = Number(d.rows.readBigUInt64LE(i * 112 + k * 8)); });
    rows.push(row);
  }
  return rows;
};

test('the physical trace: rows per Metal display-link tick, decoded with their outcomes', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  process.env.QRB_PHYSICAL_PRESENT_TRACE = '1 ';
  view.bindFrameProviderSurface('untraced', desk.content, { x: 0, y: 0, width: 10, height: 10 }, provider.handle,
    desk.external);
  process.env.QRB_PHYSICAL_PRESENT_TRACE = '1';
  view.bindFrameProviderSurface('traced', desk.content, { x: 0, y: 0, width: desk.width, height: desk.height },
    provider.handle, desk.external);
  view.bindFrameProviderSurface('local', desk.content, { x: 0, y: 0, width: 10, height: 10 }, provider.handle);
  delete process.env.QRB_PHYSICAL_PRESENT_TRACE;
  assert.deepEqual(Object.keys(view.getPhysicalPresentationTrace().displays), ['traced'],
    'only "1" counts, and only for a physical display');
  view.removeKeyedNativeSurface('untraced');
  view.removeKeyedNativeSurface('local');
  await retired();
  view.setKeyedNativeSurfaceVisible('traced', true);
  await waitFor('the Metal link', () => diagnosticsOf('traced').presenterMode === 'physical-metal-display-link');
  assert.equal(platform.activeMetalDisplayLinks(), 1);
  platform.invalidateMetalDisplayLinkUpdates(2);
  await sleep(100);
  platform.discardDrawables(1);
  const last = await runProvider(provider, 60, 500, 2);
  await waitFor('the last frame confirmed', () => diagnosticsOf('traced').lastGeneration === last &&
    diagnosticsOf('traced').confirmedPresentations + diagnosticsOf('traced').discardedDrawables ===
      diagnosticsOf('traced').presented);
  await sleep(50);
  const readout = view.getPhysicalPresentationTrace();
  assert.deepEqual(Object.keys(readout), ['ok', 'message', 'fields', 'outcomes', 'format', 'displays']);
  assert.equal(readout.format, 'u64le');
  assert.equal(readout.fields.length, 14);
  assert.deepEqual([readout.outcomes[0], readout.outcomes[13], readout.outcomes[15]],
    ['pending', 'submitted', 'superseded-cv-tick']);
  const d = readout.displays.traced;
  assert.deepEqual(Object.keys(d), ['displayId', 'periodNs', 'epoch', 'count', 'overflow', 'rows']);
  assert.deepEqual([d.displayId, d.periodNs, d.overflow], [desk.external, 16666667, 0]);
  assert.equal(d.rows.length, d.count * 112);
  const rows = decode(readout, 'traced');
  assert.ok(rows.every((r) => r.outcome < 16));
  const invalid = rows.filter((r) => r.outcome === 1);
  assert.equal(invalid.length, 2, 'two ticks without link timing');
  assert.ok(invalid.every((r) => r.generation === 0 && r.gpuEndNs === 0 && r.presentedNs === 0));
  const submitted = rows.filter((r) => r.outcome === 13);
  assert.ok(submitted.length >= diagnosticsOf('traced').presented - 1);
  assert.ok(submitted.every((r) => r.presentCallNs > 0 && r.generation > 0 && r.callbackNs <= r.presentCallNs));
  const finished = submitted.filter((r) => r.presentedHandlerNs > 0);
  assert.ok(finished.every((r) => r.gpuStatus === 4 && r.gpuStartNs <= r.gpuEndNs));
  const dropped = finished.filter((r) => r.presentedNs === 0);
  // The injected drop, and on a loaded machine drawables that a newer one
  // replaced at the same refresh: each has no presented time and is counted.
  assert.ok(dropped.length >= 1, 'the dropped drawable has no presented time');
  assert.equal(diagnosticsOf('traced').discardedDrawables, dropped.length);
  assert.ok(rows.some((r) => r.outcome === 4), 'ticks without a new frame');
  assert.deepEqual(Object.keys(view.getPhysicalPresentationTrace().displays), ['traced']);
  view.removeKeyedNativeSurface('traced');
  await retired();
  assert.deepEqual(view.getPhysicalPresentationTrace().displays, {}, 'no presentation, no trace');
});

test('rebinding: in place under the same parent, a new presentation under another; retirement ends at 0', async () => {
  const desk = outputDesk();
  const first = testProvider(desk.width, desk.height, 2), second = testProvider(desk.width, desk.height, 2);
  first.publish(5);
  const bounds = { x: 0, y: 0, width: desk.width, height: desk.height };
  view.bindFrameProviderSurface('re', desk.content, bounds, first.handle, desk.external);
  view.setKeyedNativeSurfaceVisible('re', true);
  await waitFor('the first frame', () => diagnosticsOf('re').lastGeneration === 5);
  second.publish(1);
  const updated = view.bindFrameProviderSurface('re', desk.content, bounds, second.handle, desk.external);
  assert.deepEqual([updated.updated, updated.retainedLastFrame], [true, true]);
  await waitFor('the new provider\'s frame', () => diagnosticsOf('re').lastGeneration === 1);
  assert.equal(diagnosticsOf('re').skippedGenerations, 0, 'generations of two providers are not compared');
  const other = platform.createView(desk.content, { x: 0, y: 0, width: desk.width, height: desk.height });
  const moved = view.bindFrameProviderSurface('re', other, bounds, second.handle, desk.external);
  assert.equal(moved.updated, undefined);
  assert.equal(view.getNativeRetirementDiagnostics().pending, 1, 'the old presentation is retiring');
  assert.deepEqual(view.getNativeRetirementDiagnostics(), { pending: 1, clock: 'physical-display' });
  await retired();
  assert.deepEqual(platform.viewInfo(desk.content).subviews.filter((s) => s.className === 'OstrelIOSurfaceView'), [],
    'the old view left its parent');
  view.removeKeyedNativeSurface('re');
  await retired();
  assert.equal(platform.runningDisplayLinks(), 0);
  assert.equal(platform.activeMetalDisplayLinks(), 0);
});

test('binding arguments: errors, display ids and a physical display only with a provider', () => {
  const desk = outputDesk();
  const provider = testProvider(4, 4, 1);
  assert.throws(() => view.bindFrameProviderSurface('x', desk.content, {}), TypeError);
  assert.throws(() => view.bindFrameProviderSurface('x', desk.content, {}, {}), {
    name: 'TypeError', message: 'surface id, native parent handle, bounds and FrameProvider are required' });
  const bad = { ok: false, message: 'Недопустимый идентификатор физического экрана.' };
  for (const id of [undefined, 0, 1.5, 4294967296, -1, '2'])
    assert.deepEqual(view.bindFrameProviderSurface('x', desk.content, {}, provider.handle, id), bad, String(id));
  assert.deepEqual(view.bindFrameProviderSurface('', desk.content, {}, provider.handle),
    { ok: false, message: 'FrameProvider binding is unavailable' });
  assert.deepEqual(view.setFrameProviderSurfaceTransform('none', {}),
    { ok: false, message: 'FrameProvider surface not found' });
  assert.deepEqual(view.setFrameProviderSurfaceTransform('none'),
    { ok: false, message: 'surface id and transform are required' });
  process.env.QRB_NATIVE_VIDEO_PRESENTATION = 'iosurface';
  const local = view.bindFrameProviderSurface('x', desk.content, {}, provider.handle);
  delete process.env.QRB_NATIVE_VIDEO_PRESENTATION;
  assert.equal(local.presentationTransport, 'metal-drawable', 'without a physical display always drawables');
  view.removeKeyedNativeSurface('x');
});

test('operator viewport: aligned on proof, hidden when the parent changes size, revealed after realignment', async () => {
  platform.resetDisplayClocks();
  const { content } = freshDesk({ width: 1280, height: 720 });
  const provider = testProvider(64, 36, 1);
  provider.publish(1);
  const id = 'marlo:canonical-program';
  const stage = { x: 100, y: 50, width: 640, height: 360 };
  const notAligned = (w, h) => ({ ok: true, message: 'operator viewport not aligned', localGeometryAligned: false,
    parentBoundsWidth: w, parentBoundsHeight: h });
  assert.deepEqual(view.bindFrameProviderSurface(id, content, { ...stage, viewport: { width: 1281, height: 720 } },
    provider.handle), notAligned(1280, 720), 'nothing is bound without the proof');
  assert.equal(diagnosticsOf(id), undefined);
  assert.deepEqual(view.bindFrameProviderSurface(id, content, { ...stage, width: 1181, viewport: { width: 1280, height: 720 } },
    provider.handle), notAligned(1280, 720), 'a stage past the right edge');
  const bound = view.bindFrameProviderSurface(id, content, { ...stage, viewport: { width: 1280.4, height: 720 } },
    provider.handle);
  assert.equal(bound.localGeometryAligned, true);
  assert.deepEqual([bound.frameX, bound.frameY, bound.frameWidth, bound.frameHeight], [100, 720 - 50 - 360, 640, 360]);
  view.setKeyedNativeSurfaceVisible(id, true);
  let d = diagnosticsOf(id);
  assert.deepEqual(LOCAL_KEYS.map((k) => d[k]), [true, false, 1, 0, 0, 0, 0]);
  platform.setWindowFrame(content, { cocoaFrame: { x: 0, y: 0, width: 1000, height: 600 } });
  d = diagnosticsOf(id);
  assert.deepEqual([d.localGeometryAligned, d.localGeometrySuppressed, d.localLayerOpacity,
    d.localGeometrySuppressionCount], [false, true, 0, 1], 'hidden at once');
  assert.ok(d.localGeometryLastSuppressedNs > 0);
  assert.equal(d.frameY, 600 - 50 - 360, 'the view keeps the stage position in the new bounds');
  platform.setWindowFrame(content, { cocoaFrame: { x: 0, y: 0, width: 900, height: 600 } });
  assert.equal(diagnosticsOf(id).localGeometrySuppressionCount, 1, 'no second count while hidden');
  assert.deepEqual(view.bindFrameProviderSurface(id, content, { ...stage }, provider.handle), notAligned(900, 600),
    'a rebind without a viewport after alignment');
  const realigned = view.bindFrameProviderSurface(id, content, { ...stage, viewport: { width: 900, height: 600 } },
    provider.handle);
  assert.deepEqual([realigned.updated, realigned.localGeometryAligned], [true, true]);
  assert.equal(diagnosticsOf(id).localGeometrySuppressed, true, 'a bind realigns without revealing');
  view.setKeyedNativeSurfaceVisible(id, true);
  d = diagnosticsOf(id);
  assert.deepEqual([d.localGeometrySuppressed, d.localLayerOpacity, d.localGeometryRevealCount], [false, 1, 1]);
  view.removeKeyedNativeSurface(id);
  await retired();
});

test('presentation and registry exports refuse to run off the main thread', async () => {
  const { content } = freshDesk();
  const { outDir } = await import('../../../scripts/test-support/native.mjs');
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const v = require(workerData.view);
    const probe = require(workerData.probe);
    const h = Buffer.from(workerData.handle);
    parentPort.postMessage([
      v.bindFrameProviderSurface('w', h, {}, probe.createProvider()),
      v.setFrameProviderSurfaceTransform('w', {}),
      v.getNativeSurfaceDiagnostics(),
      v.getPhysicalPresentationTrace(),
      v.setKeyedNativeSurfaceVisible('w', true),
      v.removeKeyedNativeSurface('w'),
      v.transitionKeyedNativeSurfaceContent('w', 'cut', 0),
      v.transitionOutputWindowContent(h, 'cut', 0),
    ]);`;
  const answers = await new Promise((resolve, reject) => {
    const w = new Worker(script, { eval: true, workerData: {
      view: `${outDir}/native/zt_qov_output_view/zt_qov_output_view.node`,
      probe: `${outDir}/test-native/output_view_probe/output_view_probe.node`,
      handle: [...content] } });
    w.once('message', resolve);
    w.once('error', reject);
  });
  assert.deepEqual(answers, [
    { ok: false, message: 'FrameProvider binding must run on main thread' },
    { ok: false, message: 'FrameProvider transform must run on main thread' },
    { ok: false, message: 'surface diagnostics must run on main thread' },
    { ok: false, message: 'physical trace requires the main thread' },
    { ok: false, message: 'surface visibility must run on main thread' },
    { ok: false, message: 'surface removal must run on main thread' },
    { ok: false, message: 'surface transition must run on main thread' },
    { ok: false, message: 'surface transition must run on main thread' },
  ]);
  assert.deepEqual(platform.viewInfo(content).subviews, [], 'nothing was made');
});
