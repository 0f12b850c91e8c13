// Provider presentation on a simulated external display: binding a provider
// to a keyed surface of an output window, the display clock presenting its
// frames through drawables, what the display shows, and stopping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  view, platform, waitFor, outputDesk, testProvider, framePixels, checksum, diagnosticsOf, displayRegion,
  runProvider, retired,
} from './presentation_support.mjs';

test('a provider bound on a 60 Hz display: the display shows its frames, counters follow', async () => {
  const { external, content, width, height } = outputDesk();
  const provider = testProvider(width, height);
  provider.publish(1);
  const bound = view.bindFrameProviderSurface('program', content, { x: 0, y: 0, width, height }, provider.handle,
    external);
  assert.equal(bound.ok, true, bound.message);
  assert.equal(bound.presentationTransport, 'metal-drawable');
  assert.equal(bound.updated, undefined);
  view.setKeyedNativeSurfaceVisible('program', true);
  // Frame by frame: each generation reaches the glass with exactly its pixels.
  for (let g = 1; g <= 4; ++g) {
    if (g > 1) provider.publish(g);
    const expected = checksum(framePixels(width, height, g));
    await waitFor(`generation ${g} on screen`, () => checksum(displayRegion(external, 0, 0, width, height)) === expected);
    await waitFor('its confirmation', () => diagnosticsOf('program').confirmedPresentations === g);
    assert.equal(diagnosticsOf('program').presented, g, 'one present per generation');
  }
  await waitFor('ticks without a new frame', () => diagnosticsOf('program').unchangedTicks > 2);
  const steady = diagnosticsOf('program');
  assert.equal(steady.skippedGenerations, 0, 'frames one by one skip nothing');
  // At 60 frames per second for about a second.
  const last = await runProvider(provider, 60, 1000, 5);
  await waitFor('the last frame', () => diagnosticsOf('program').lastGeneration === last);
  const d = diagnosticsOf('program');
  const frames = last - 4;
  assert.ok(d.presented - steady.presented + d.skippedGenerations >= frames - 1,
    'every generation is presented or counted as skipped');
  assert.ok(d.skippedGenerations < frames / 2, `most frames are presented (${d.skippedGenerations} of ${frames} skipped)`);
  await waitFor('confirmations', () => diagnosticsOf('program').confirmedPresentations +
    diagnosticsOf('program').discardedDrawables === diagnosticsOf('program').presented);
  assert.ok(d.displayTicks >= d.presented, 'at most one present per tick');
  assert.equal(d.displayId, external);
  assert.equal(d.clockError, 0);
  view.removeKeyedNativeSurface('program');
  await retired();
});
