// The output surface and keyed surfaces: the bounds rule, creating, placing,
// stacking, showing, hiding, masking (with what the display shows) and removing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, freshDesk, pixelAt } from './output_view_support.mjs';

const PASS_THROUGH = 'OstrelVideoPassthroughView';

test('bounds from the top-left are clamped into the parent and turned into a bottom-left frame', () => {
  const { content } = freshDesk();
  const cases = [
    [{}, [0, 599, 1, 1]],
    [{ x: 1000, y: -5, width: 300, height: 5000 }, [799, 0, 1, 600]],
    [{ x: 10, y: 20, width: 100, height: 50 }, [10, 530, 100, 50]],
    [{ x: 'abc' }, [0, 599, 1, 1]],
    [{ x: '40', y: '60', width: '10', height: '20' }, [40, 520, 10, 20]],
    [{ x: 790, y: 590, width: 100, height: 100 }, [790, 0, 10, 10]],
    [{ x: -50, y: 0, width: 0, height: -3 }, [0, 599, 1, 1]],
  ];
  cases.forEach(([bounds, [x, y, width, height]], i) => {
    const r = view.upsertNativeSurface(`bounds-${i}`, content, bounds);
    assert.deepEqual({ x: r.x, y: r.y, width: r.width, height: r.height }, { x, y, width, height }, JSON.stringify(bounds));
  });
  const tiny = platform.createView(content, { x: 0, y: 0, width: 0, height: 0 });
  const r = view.upsertNativeSurface('bounds-zero-parent', tiny, { x: 5, y: 5, width: 5, height: 5 });
  assert.deepEqual([r.x, r.y, r.width, r.height], [0, 0, 1, 1]);
});

test('keyed surfaces are made hidden above their siblings, then placed, moved and shown', () => {
  const { builtin, content } = freshDesk();
  const sibling = platform.createView(content, { x: 0, y: 0, width: 50, height: 50 });
  const first = view.upsertNativeSurface('cam', content, { x: 100, y: 100, width: 200, height: 100 });
  assert.deepEqual(first, { ok: true, message: 'success', surfaceId: 'cam', created: true, x: 100, y: 400, width: 200, height: 100 });
  const made = platform.viewInfo(platform.subviewHandle(content, -1));
  assert.equal(made.className, PASS_THROUGH);
  assert.equal(made.hidden, true, 'nothing shows until the host shows it');
  assert.deepEqual(made.layer.backgroundColor, [0, 0, 0, 1]);
  const info = platform.viewInfo(content);
  const cam = info.subviews.at(-1);
  assert.equal(info.subviews.length, 2);
  assert.notEqual(cam, platform.viewInfo(sibling).address, 'above the sibling');
  view.upsertNativeSurface('other', content, { x: 0, y: 0, width: 10, height: 10 });
  const again = view.upsertNativeSurface('cam', content, { x: 0, y: 0, width: 300, height: 300 });
  assert.equal(again.created, false);
  assert.equal(platform.viewInfo(content).subviews.indexOf(cam), 1, 'same parent: stacking order kept');

  assert.deepEqual(view.setKeyedNativeSurfaceVisible('cam', 'false'),
    { ok: true, message: 'success', surfaceId: 'cam', visible: true }, 'truthiness: the string "false" shows');
  let picture = platform.renderDisplay(builtin);
  assert.deepEqual(pixelAt(picture, 150, 150), [0, 0, 0], 'a keyed surface is black');
  view.setKeyedNativeSurfaceVisible('cam', 0);
  assert.deepEqual(view.setKeyedNativeSurfaceVisible('missing', true),
    { ok: false, message: 'surface not found', surfaceId: 'missing', visible: true });

  const other = platform.createView(content, { x: 400, y: 0, width: 400, height: 600 });
  view.upsertNativeSurface('cam', other, { x: 0, y: 0, width: 20, height: 20 });
  assert.equal(platform.viewInfo(other).subviews.at(-1), cam, 'moved into the new parent, on top');
  assert.ok(!platform.viewInfo(content).subviews.includes(cam));
  assert.equal(platform.hitTest(content, 410, 590), platform.viewInfo(other).address,
    'a click on a keyed surface reaches the view below');
});

test('occlusion masks cut rectangles out with the even-odd rule', () => {
  const { builtin, content } = freshDesk();
  // A red host view under the surface shows through every cut.
  const red = platform.createView(content, { x: 0, y: 0, width: 800, height: 600 });
  platform.setViewBackground(red, [1, 0, 0, 1]);
  view.upsertNativeSurface('occ', content, { x: 100, y: 100, width: 200, height: 200 });
  view.setKeyedNativeSurfaceVisible('occ', true);
  assert.deepEqual(view.setKeyedNativeSurfaceOcclusions('occ', [
    { x: 100, y: 100, width: 50, height: 50 },
    { x: 125, y: 125, width: 50, height: 50 },
    'not an object', { x: 0, y: 0, width: 10 }, { width: 0, height: 5 },
    { x: 700, y: 500, width: 50, height: 50 },
  ]), { ok: true, message: 'success', applied: 2 });
  const mask = platform.viewInfo(platform.subviewHandle(content, -1)).layer.mask;
  assert.equal(mask.className, 'CAShapeLayer');
  assert.equal(mask.fillRule, 'even-odd');
  assert.deepEqual(mask.path.map(({ x, y, width, height }) => [x, y, width, height]),
    [[0, 0, 200, 200], [0, 150, 50, 50], [25, 125, 50, 50]], 'bounds, then each cut in the surface\'s own coordinates');
  // Rows from the top: the surface spans 100..300; cuts at 100..150 and 125..175 overlap at 125..150.
  const picture = platform.renderDisplay(builtin);
  const at = (x, y) => pixelAt(picture, x, y);
  const blackSurface = [0, 0, 0];
  const host = [255, 0, 0];
  assert.deepEqual(at(250, 250), blackSurface, 'untouched part of the surface');
  assert.deepEqual(at(110, 110), host, 'the first cut shows the host below');
  assert.deepEqual(at(135, 135), blackSurface, 'the overlap of two cuts shows the surface again');
  assert.deepEqual(at(165, 165), host, 'the second cut');
  assert.deepEqual(at(50, 50), host, 'outside the surface');

  assert.deepEqual(view.setKeyedNativeSurfaceOcclusions('occ', [{ x: 700, y: 500, width: 10, height: 10 }]),
    { ok: true, message: 'success', applied: 0 });
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 110, 110), blackSurface, 'no mask left');
  view.setKeyedNativeSurfaceOcclusions('occ', [{ x: 0, y: 0, width: 800, height: 600 }]);
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 250, 250), host, 'a full cut hides it all');
  assert.deepEqual(view.setKeyedNativeSurfaceOcclusions('occ', []), { ok: true, message: 'mask cleared' });
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 250, 250), blackSurface);
  assert.deepEqual(view.setKeyedNativeSurfaceOcclusions('nothing', []), { ok: false, message: 'surface not found' });
});

test('the output surface covers its parent, follows its size and is masked whole', () => {
  const { builtin, content } = freshDesk();
  const host = platform.createView(content, { x: 100, y: 100, width: 400, height: 300 });
  const first = platform.createView(content, { x: 0, y: 0, width: 10, height: 10 });
  const attached = view.attachNativeOutputSurface(host);
  assert.deepEqual(attached, { ok: true, handleType: 'NSView', attached: true, visible: false, parentClass: 'NSView',
    parentW: 400, parentH: 300, viewX: 0, viewY: 0, viewW: 400, viewH: 300, surface: 'native-output-surface' });
  const second = view.attachNativeOutputSurface(content);
  assert.equal(second.parentW, 800);
  assert.deepEqual(platform.viewInfo(host).subviews, [], 'the earlier output surface left its parent');
  const output = platform.viewInfo(content).subviews.at(-1);
  assert.notEqual(output, platform.viewInfo(first).address);
  assert.deepEqual(view.setNativeOutputSurfaceVisible(1), { ok: true, visible: false }, 'only true shows');
  assert.deepEqual(view.setNativeOutputSurfaceVisible(true), { ok: true, visible: true });
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 700, 500), [0, 0, 0]);
  assert.deepEqual(view.setNativeOutputSurfaceOccluded('yes'), { ok: true, message: 'success', occluded: true });
  view.setNativeOutputSurfaceVisible(true);
  const layer = platform.viewInfo(content).layer;
  assert.ok(layer.sublayers.some((l) => l.mask && l.mask.className === 'CALayer' && l.mask.backgroundColor[3] === 0),
    'an empty clear layer masks the whole surface');
  assert.deepEqual(view.setNativeOutputSurfaceOccluded(), { ok: true, message: 'success', occluded: false });
  platform.setWindowFrame(content, { cocoaFrame: { x: 0, y: 0, width: 600, height: 400 } });
  const outputLayer = platform.viewInfo(content).layer.sublayers.find((l) => !l.mask && l.frame.width === 600);
  assert.ok(outputLayer, 'the output surface followed the window size');
  assert.deepEqual(view.removeNativeOutputSurface(), { ok: true, removed: true });
  assert.deepEqual(view.removeNativeOutputSurface(), { ok: true, removed: false });
  assert.deepEqual(view.setNativeOutputSurfaceVisible(true), { ok: false, visible: true });
  assert.deepEqual(view.setNativeOutputSurfaceOccluded(true), { ok: false, message: 'surface not found', occluded: true });
});

test('removing a keyed surface takes it out of its parent and the registry', () => {
  const { content } = freshDesk();
  view.upsertNativeSurface('gone', content, { x: 0, y: 0, width: 10, height: 10 });
  assert.deepEqual(view.removeKeyedNativeSurface('gone'), { ok: true, message: 'success', surfaceId: 'gone', removed: true });
  assert.deepEqual(platform.viewInfo(content).subviews, []);
  assert.deepEqual(view.removeKeyedNativeSurface('gone'), { ok: true, message: 'success', surfaceId: 'gone', removed: false });
  assert.deepEqual(view.setKeyedNativeSurfaceVisible('gone', true).message, 'surface not found');
});
