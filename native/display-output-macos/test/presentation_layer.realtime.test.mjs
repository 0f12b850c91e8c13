// The "iosurface-layer" transport: frames copied into three owned surfaces
// that become the surface layer's contents on the main queue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  view, waitFor, outputDesk, testProvider, framePixels, checksum, diagnosticsOf, displayRegion,
  retired,
} from './presentation_support.mjs';

function bindLayer(id, desk, provider) {
  process.env.QRB_NATIVE_VIDEO_PRESENTATION = 'iosurface';
  try {
    return view.bindFrameProviderSurface(id, desk.content, { x: 0, y: 0, width: desk.width, height: desk.height },
      provider.handle, desk.external);
  } finally {
    delete process.env.QRB_NATIVE_VIDEO_PRESENTATION;
  }
}

// Keeps the main thread (and so the main queue) busy for `ms`.
function blockMainThread(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end);
}

test('two copies done before the main queue runs: only the newer is shown', async () => {
  const desk = outputDesk();
  const provider = testProvider(desk.width, desk.height);
  provider.publish(1);
  const bound = bindLayer('layer', desk, provider);
  assert.equal(bound.ok, true, bound.message);
  assert.equal(bound.presentationTransport, 'iosurface-layer');
  view.setKeyedNativeSurfaceVisible('layer', true);
  // Generation 1 and then 2 are copied while the main queue cannot run.
  blockMainThread(60);
  provider.publish(2);
  blockMainThread(80);
  const expected = checksum(framePixels(desk.width, desk.height, 2));
  await waitFor('generation 2 on screen', () => checksum(displayRegion(desk.external, 0, 0, desk.width, desk.height)) === expected);
  const d = diagnosticsOf('layer');
  assert.equal(d.presentationTransport, 'iosurface-layer');
  assert.equal(d.presenterMode, 'physical-display-link', 'the layer transport runs on the CoreVideo link');
  assert.deepEqual([d.lastGeneration, d.shownGeneration], [2, 2]);
  assert.equal(d.presented, 1, 'the older copy was never shown');
  assert.equal(d.skippedGenerations, 0, 'nothing was presented before to skip from');
  view.removeKeyedNativeSurface('layer');
  await retired();
});
