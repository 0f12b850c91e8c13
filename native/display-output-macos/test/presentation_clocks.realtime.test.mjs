// Which display clock drives a presentation and how it paces frames: the
// requested 30 frames per second on a 60 Hz display, the CoreVideo link when
// the window moves to another display (with late source frames recovered in
// the tick's grace), and the fall-back when the Metal display link stalls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  view, platform, waitFor, sleep, outputDesk, testProvider, diagnosticsOf, runProvider, retired,
} from './presentation_support.mjs';

function bindShown(id, desk, provider, physical = desk.external) {
  const r = view.bindFrameProviderSurface(id, desk.content, { x: 0, y: 0, width: desk.width, height: desk.height },
    provider.handle, physical);
  assert.equal(r.ok, true, r.message);
  view.setKeyedNativeSurfaceVisible(id, true);
}

const delta = (after, before, key) => after[key] - before[key];

test('30 frames per second on a 60 Hz display presents at every second tick on the CoreVideo link', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  bindShown('slow', desk, provider);
  assert.deepEqual(view.setFrameProviderSurfaceTransform('slow', { videoRenderFps: 30, fit: 'weird' }),
    { ok: true, message: 'success', surfaceId: 'slow', fit: 'weird' });
  await waitFor('the CoreVideo link', () => diagnosticsOf('slow').presenterMode === 'physical-display-link' &&
    diagnosticsOf('slow').displayId === desk.external);
  const before = diagnosticsOf('slow');
  await runProvider(provider, 60, 1200, 2);
  const after = diagnosticsOf('slow');
  assert.equal(after.requestedPresentationFps, 30);
  const ticks = delta(after, before, 'displayTicks'), presented = delta(after, before, 'presented');
  const limited = delta(after, before, 'rateLimitedTicks');
  assert.ok(ticks >= 40, `ticks keep coming (${ticks})`);
  assert.ok(Math.abs(presented - ticks / 2) <= ticks / 6, `about every second tick presents (${presented} of ${ticks})`);
  assert.ok(Math.abs(limited - ticks / 2) <= ticks / 6, `the others are rate-limited (${limited} of ${ticks})`);
  assert.ok(after.skippedGenerations > 0, 'a 60 frames per second source skips at 30');
  // Back to 60: every tick may present again.
  view.setFrameProviderSurfaceTransform('slow', { videoRenderFps: 24 });
  assert.equal(diagnosticsOf('slow').requestedPresentationFps, 60, 'any rate but 30 is 60');
  view.removeKeyedNativeSurface('slow');
  await retired();
});

test('moving the window off the physical display leaves the Metal link; late frames are recovered in the grace', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  bindShown('moved', desk, provider);
  await waitFor('the Metal link', () => diagnosticsOf('moved').presenterMode === 'physical-metal-display-link');
  platform.setWindowFrame(desk.content, { cocoaFrame: { x: 100, y: 100, width: desk.width, height: desk.height } });
  await waitFor('the CoreVideo link of the physical display', () => {
    const d = diagnosticsOf('moved');
    return d.presenterMode === 'physical-display-link' && d.displayId === desk.external;
  });
  // A source slower than every second tick: some of its frames land inside
  // the quarter-period grace after a tick's target.
  const before = diagnosticsOf('moved');
  // 29 frames per second drift across the 60 Hz ticks, about 1.1 ms a frame,
  // so the frames land at every phase of a tick on an idle machine too.
  const last = await runProvider(provider, 29, 2000, 2);
  await waitFor('the last frame', () => diagnosticsOf('moved').lastGeneration === last);
  const after = diagnosticsOf('moved');
  assert.ok(delta(after, before, 'recoveredLateSourceFrames') >= 1, 'late frames within the grace are recovered');
  assert.ok(delta(after, before, 'unchangedTicks') > 0);
  assert.equal(after.rateLimitedTicks, 0, 'a 60 Hz display is not rate-limited at 60');
  platform.setWindowFrame(desk.content, { cocoaFrame: { x: 800, y: 420, width: desk.width, height: desk.height } });
  await waitFor('the Metal link again', () => diagnosticsOf('moved').presenterMode === 'physical-metal-display-link');
  view.removeKeyedNativeSurface('moved');
  await retired();
});

test('a Metal display link that stops calling back is given up for the CoreVideo link', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  bindShown('stall', desk, provider);
  await waitFor('the Metal link', () => diagnosticsOf('stall').presenterMode === 'physical-metal-display-link');
  assert.equal(platform.activeMetalDisplayLinks(), 1);
  platform.stallMetalDisplayLinks(true);
  try {
    await sleep(400);
    assert.equal(diagnosticsOf('stall').presenterMode, 'physical-metal-display-link', 'not before the limit');
    await waitFor('the fall-back', () => diagnosticsOf('stall').presenterMode === 'physical-display-link', 5000);
    assert.equal(platform.activeMetalDisplayLinks(), 0);
  } finally {
    platform.stallMetalDisplayLinks(false);
  }
  const before = diagnosticsOf('stall');
  await runProvider(provider, 60, 500, 2);
  await sleep(300);
  const after = diagnosticsOf('stall');
  assert.ok(delta(after, before, 'presented') > 5, 'frames go on through the CoreVideo link');
  assert.equal(after.presenterMode, 'physical-display-link', 'the failed display stays on CoreVideo');
  assert.equal(after.displayId, desk.external);
  view.removeKeyedNativeSurface('stall');
  await retired();
});

test('a display link that cannot be made is retried while a physical display is set; the status is reported', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  platform.failMetalDisplayLinkCreations(1);
  platform.failDisplayLinkCreations(3, -6661);
  bindShown('failing', desk, provider);
  await waitFor('the failure reported', () => diagnosticsOf('failing').clockError === -6661);
  await waitFor('the retried link', () => diagnosticsOf('failing').clockError === 0 &&
    diagnosticsOf('failing').displayId === desk.external);
  assert.equal(diagnosticsOf('failing').presenterMode, 'physical-display-link', 'the display whose Metal link failed');
  view.removeKeyedNativeSurface('failing');
  await retired();
  // The link's own thread may still be ending its last callback when the retirement is done.
  await waitFor('stopping stops the link', () => platform.runningDisplayLinks() === 0, 3000);
});

test('scheduled CoreVideo ticks: only periods near 60 Hz are scheduled, with trace rows of their own', async () => {
  for (const [refreshRate, scheduled] of [[60, true], [1e9 / 16.4e6, false]]) {
    const desk = outputDesk({ refreshRate });
    const provider = testProvider(desk.width, desk.height);
    provider.publish(1);
    process.env.QRB_PHYSICAL_CV_SCHEDULED = '1';
    process.env.QRB_PHYSICAL_PRESENT_TRACE = '1';
    try {
      bindShown('scheduled', desk, provider);
    } finally {
      delete process.env.QRB_PHYSICAL_CV_SCHEDULED;
      delete process.env.QRB_PHYSICAL_PRESENT_TRACE;
    }
    await runProvider(provider, 60, 600, 2);
    const d = diagnosticsOf('scheduled');
    assert.equal(d.presenterMode, scheduled ? 'physical-cv-scheduled-display-link' : 'physical-display-link',
      `refresh ${refreshRate}`);
    const trace = view.getPhysicalPresentationTrace().displays.scheduled;
    if (scheduled) {
      assert.equal(d.physicalCadence.periodNs, platform.refreshPeriodNs(desk.external));
      assert.ok(trace.count > 10, 'each scheduled tick begins a row');
      const submitTarget = Number(trace.rows.readBigUInt64LE(8)), displayTarget = Number(trace.rows.readBigUInt64LE(16));
      assert.equal(displayTarget - submitTarget, platform.refreshPeriodNs(desk.external) - 8000000);
      assert.ok(d.presented > 10);
    } else {
      assert.equal(d.physicalCadence, undefined, 'no scheduled tick, no cadence period');
      assert.equal(trace.count, 0, 'the plain CoreVideo mode begins no rows');
    }
    view.removeKeyedNativeSurface('scheduled');
    await retired();
  }
});
