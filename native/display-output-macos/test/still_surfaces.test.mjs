// Still pictures and IOSurfaces put straight into keyed surfaces, checked on
// the display: a decoded PNG as the surface layer's contents and one GPU copy
// of an IOSurface into the surface's Metal drawable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, freshDesk, pixelAt, pngFromRgba, twoBands, waitFor } from './output_view_support.mjs';

const GREEN_OVER_WHITE = pngFromRgba(4, 4, twoBands(4, 4, 2, [0, 255, 0, 255], [255, 255, 255, 255]));

test('a still picture fills a keyed surface, stretched, once the surface is shown', () => {
  const { builtin, content } = freshDesk();
  assert.deepEqual(view.upsertStaticImageSurface('still', content, { x: 100, y: 100, width: 200, height: 100 },
    Buffer.from('junk')), { ok: false, message: 'PNG image decode failed' });
  assert.deepEqual(platform.viewInfo(content).subviews, [], 'nothing changed');
  const r = view.upsertStaticImageSurface('still', content, { x: 700, y: 100, width: 200, height: 100 },
    GREEN_OVER_WHITE);
  assert.deepEqual(r, { ok: true, message: 'success', surfaceId: 'still', width: 100, height: 100 },
    'the clamped bounds, not the picture size');
  const surface = platform.viewInfo(platform.subviewHandle(content, -1));
  assert.equal(surface.hidden, true);
  assert.equal(surface.layer.contents, 'image');
  assert.equal(surface.layer.contentsGravity, 'resize');
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 750, 120), [0, 0, 0], 'hidden: the desk shows');
  view.setKeyedNativeSurfaceVisible('still', true);
  const picture = platform.renderDisplay(builtin);
  assert.deepEqual(pixelAt(picture, 750, 120), [0, 255, 0], 'top half green');
  assert.deepEqual(pixelAt(picture, 750, 180), [255, 255, 255], 'bottom half white');
});

test('a still picture clears what a take or an occlusion left on the layer', () => {
  const { content } = freshDesk();
  view.upsertNativeSurface('reset', content, { x: 0, y: 0, width: 100, height: 100 });
  view.setKeyedNativeSurfaceOcclusions('reset', [{ x: 0, y: 0, width: 10, height: 10 }]);
  view.upsertNativeSurface('reset-b', content, { x: 0, y: 0, width: 100, height: 100 });
  view.transitionKeyedNativeSurfaces('reset-b', 'reset', 'zoom', 1000);
  view.upsertStaticImageSurface('reset', content, { x: 0, y: 0, width: 100, height: 100 }, GREEN_OVER_WHITE);
  const layer = platform.viewInfo(platform.subviewHandle(content, -1)).layer;
  assert.equal(layer.mask, null);
  assert.equal(layer.opacity, 1);
  assert.equal(layer.transformIdentity, true);
});

test('an IOSurface is copied once into a presenting surface', async () => {
  const { builtin, content } = freshDesk();
  const s = platform.createSurface(8, 4, 'BGRA');
  const pixels = Buffer.alloc(8 * 4 * 4);
  for (let i = 0; i < 32; ++i) pixels.set(i < 16 ? [255, 0, 0, 255] : [0, 0, 255, 255], i * 4);  // blue over red
  platform.writeSurfacePlane(s.id, 0, pixels);
  assert.deepEqual(view.upsertIOSurfaceSurface('io', content, { x: 0, y: 0, width: 80, height: 40 }, 987654),
    { ok: false, message: 'IOSurface not found' });
  assert.deepEqual(platform.viewInfo(content).subviews, [], 'no view for a missing surface');
  view.upsertNativeSurface('io', content, { x: 0, y: 0, width: 10, height: 10 });
  const passThrough = platform.viewInfo(content).subviews[0];
  const first = view.upsertIOSurfaceSurface('io', content, { x: 0, y: 0, width: 80, height: 40 }, s.id);
  assert.deepEqual(first, { ok: true, message: 'success', surfaceId: 'io', ioSurfaceId: s.id, created: true,
    cpuReadback: false });
  assert.ok(!platform.viewInfo(content).subviews.includes(passThrough), 'the pass-through view is gone');
  const made = platform.viewInfo(platform.subviewHandle(content, -1));
  assert.equal(made.className, 'OstrelIOSurfaceView');
  const metal = made.layer.sublayers.find((l) => l.className === 'CAMetalLayer');
  assert.deepEqual([metal.drawableWidth, metal.drawableHeight, metal.framebufferOnly], [8, 4, false]);
  assert.equal(view.upsertIOSurfaceSurface('io', content, { x: 0, y: 0, width: 80, height: 40 }, s.id).created, false);
  view.setKeyedNativeSurfaceVisible('io', true);
  const picture = await waitFor('the copied picture', () => {
    const p = platform.renderDisplay(builtin);
    return pixelAt(p, 40, 5)[2] === 255 ? p : null;
  });
  assert.deepEqual(pixelAt(picture, 40, 5), [0, 0, 255], 'first row of the surface at the top');
  assert.deepEqual(pixelAt(picture, 40, 35), [255, 0, 0]);
  const notBgra = platform.createSurface(8, 4, '420v');
  assert.deepEqual(view.upsertIOSurfaceSurface('io', content, { x: 0, y: 0, width: 80, height: 40 }, notBgra.id),
    { ok: false, message: 'IOSurface Metal texture unavailable' });
});
