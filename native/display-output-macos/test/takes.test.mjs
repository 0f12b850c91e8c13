// Animated takes between keyed surfaces, single-surface appearances and
// content transitions: the animations recorded on the layers, the clamp of
// durations, the completion step, and quick takes in a row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, pixelAt, twoSurfaces, advanceDispatchClock } from './output_view_support.mjs';

const layerOf = (h) => platform.viewInfo(h).layer;
const anim = (layer, key) => layer.animations.find((a) => a.key === key);

test('every transition id animates the take its own way and the completion cleans up', async () => {
  const masks = {
    iris: { start: [[99, 49, 2, 2, true]] },
    blinds: { start: [0, 25, 50, 75, 100, 125, 150, 175].map((x) => [x, 0, 1, 100, false]) },
    'wipe-right': { start: [[199, 0, 1, 100, false]] },
    'wipe-left': { start: [[0, 0, 1, 100, false]] },
    'wipe-down': { start: [[0, 99, 200, 1, false]] },
    'wipe-up': { start: [[0, 0, 200, 1, false]] },
    slide: { start: [[0, 0, 1, 100, false]] },
  };
  for (const id of ['dissolve', 'zoom', 'fade-black', ...Object.keys(masks)]) {
    const { handles: [a, b], builtin } = twoSurfaces();
    const r = view.transitionKeyedNativeSurfaces('A', 'B', id, 400);
    assert.deepEqual(r, { ok: true, message: 'transition started', animated: true, durationMs: 400, transition: id }, id);
    const [la, lb] = [layerOf(a), layerOf(b)];
    if (id === 'dissolve') {
      assert.deepEqual([anim(lb, 'qrb-take-in').from, anim(lb, 'qrb-take-in').to, anim(lb, 'qrb-take-in').timing], [0, 1, '']);
      assert.deepEqual([anim(la, 'qrb-take-out').from, anim(la, 'qrb-take-out').to], [1, 0]);
    } else if (id === 'zoom') {
      const z = anim(lb, 'qrb-take-zoom');
      assert.deepEqual([z.keyPath, z.from, z.to, z.timing], ['transform.scale', 0.18, 1, 'easeInEaseOut']);
    } else if (id === 'fade-black') {
      assert.deepEqual([anim(lb, 'qrb-take-fade-black').values, anim(lb, 'qrb-take-fade-black').keyTimes], [[0, 0, 1], [0, 0.5, 1]]);
      assert.deepEqual(anim(la, 'qrb-take-fade-black-out').values, [1, 0, 0]);
    } else {
      const m = anim(lb.mask, 'qrb-take-mask');
      assert.equal(m.keyPath, 'path');
      assert.equal(m.duration, 0.4);
      const shape = (s) => [s.x, s.y, s.width, s.height, s.ellipse].map((v) => (typeof v === 'number' ? Math.round(v) : v));
      assert.deepEqual(m.from.map(shape), masks[id].start, id);
      assert.deepEqual(lb.mask.path.map(shape), m.to.map(shape), 'the model path is the end shape');
      if (id === 'iris') assert.ok(m.to[0].width > 2 * 0.55 * Math.hypot(200, 100) - 1);
      if (id === 'blinds') assert.deepEqual(m.to.map((s) => s.width), Array(8).fill(25));
    }
    assert.equal(pixelAt(platform.renderDisplay(builtin), 150, 150)[2], 255, `${id}: B shows above A`);
    await advanceDispatchClock(400 + 40);
    assert.equal(platform.viewInfo(a).hidden, true, `${id}: A hidden after the take`);
    const end = layerOf(b);
    assert.deepEqual([end.animations, end.mask, end.opacity, end.transformIdentity], [[], null, 1, true], id);
    assert.deepEqual(layerOf(a).animations, []);
  }
});

test('durations are clamped to two seconds; zero, negative and "cut" cut at once', () => {
  const { handles: [a, b], content } = twoSurfaces();
  assert.equal(view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 5000).durationMs, 2000);
  assert.equal(view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 'abc').durationMs, 2000);
  for (const [id, d] of [['dissolve', 0], ['dissolve', -100], ['cut', 800]]) {
    view.setKeyedNativeSurfaceVisible('A', true);
    view.transitionKeyedNativeSurfaces('B', 'A', 'cut', 0);  // A on top again
    view.setKeyedNativeSurfaceVisible('B', true);
    assert.deepEqual(view.transitionKeyedNativeSurfaces('A', 'B', id, d), { ok: true, message: 'cut', animated: false });
    assert.equal(platform.viewInfo(a).hidden, true);
    assert.equal(platform.viewInfo(b).hidden, false);
    const order = platform.viewInfo(content).subviews;
    assert.ok(order.indexOf(platform.viewInfo(b).address) === order.indexOf(platform.viewInfo(a).address) + 1, 'B right above A');
  }
});

test('keepOutgoing leaves the outgoing surface visible at its own frame, below the incoming one', async () => {
  const { handles: [a], content } = twoSurfaces();
  view.upsertNativeSurface('A', content, { x: 0, y: 0, width: 50, height: 50 });
  const own = platform.viewInfo(a).frame;
  view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 300, 1);
  assert.deepEqual(platform.viewInfo(a).frame, { x: 100, y: 400, width: 200, height: 100 }, "the incoming surface's frame");
  await advanceDispatchClock(340);
  assert.deepEqual(platform.viewInfo(a).frame, own);
  assert.equal(platform.viewInfo(a).hidden, false);
});

test('takes need two co-located live surfaces', () => {
  const { content } = twoSurfaces();
  const elsewhere = platform.createView(content, { x: 0, y: 0, width: 100, height: 100 });
  view.upsertNativeSurface('C', elsewhere, { x: 0, y: 0, width: 10, height: 10 });
  const refused = { ok: false, message: 'two co-located native surfaces are required' };
  assert.deepEqual(view.transitionKeyedNativeSurfaces('A', 'C', 'dissolve', 500), refused);
  assert.deepEqual(view.transitionKeyedNativeSurfaces('A', 'nope', 'dissolve', 500), refused);
  assert.throws(() => view.transitionKeyedNativeSurfaces(1, 'B', 'cut', 0), { message: 'surface id must be a string' });
});

test('single-surface transitions go in or out; only "out" means out', async () => {
  const { handles: [a] } = twoSurfaces(['S']);
  view.setKeyedNativeSurfaceVisible('S', false);
  assert.deepEqual(view.transitionKeyedNativeSurface('S', 'fade-black', 300, 'OUT'),
    { ok: true, message: 'single surface transition started', animated: true, direction: 'in' });
  assert.equal(platform.viewInfo(a).hidden, false, 'shown at once for in');
  assert.deepEqual([anim(layerOf(a), 'qrb-single-fade').from, anim(layerOf(a), 'qrb-single-fade').to], [0, 1]);
  view.transitionKeyedNativeSurface('S', 'fade-black', 300, 'out');
  assert.deepEqual([anim(layerOf(a), 'qrb-single-fade').from, anim(layerOf(a), 'qrb-single-fade').to], [1, 0]);
  assert.equal(platform.viewInfo(a).hidden, false, 'still shown while it fades');
  await advanceDispatchClock(340);
  assert.equal(platform.viewInfo(a).hidden, true, 'hidden at the completion step');

  for (const [id, dir, start, end] of [['wipe-up', 'in', [0, 0, 200, 1], [0, 0, 200, 100]],
    ['slide', 'in', [0, 0, 200, 1], [0, 0, 200, 100]], ['wipe-left', 'out', [0, 0, 200, 100], [0, 0, 1, 100]]]) {
    view.transitionKeyedNativeSurface('S', id, 300, dir);
    const m = anim(layerOf(a).mask, 'qrb-single-mask');
    const rect = (s) => [s.x, s.y, s.width, s.height];
    assert.deepEqual([rect(m.from[0]), rect(m.to[0])], [start, end], `${id} ${dir}`);
  }
  const zoom = view.transitionKeyedNativeSurface('S', 'zoom', 300, 'out');
  assert.equal(zoom.direction, 'out');
  assert.deepEqual([anim(layerOf(a), 'qrb-single-zoom').from, anim(layerOf(a), 'qrb-single-zoom').to], [1, 0.18]);
  assert.deepEqual(view.transitionKeyedNativeSurface('S', 'cut', 300, 'in'), { ok: true, message: 'cut', animated: false });
  assert.equal(layerOf(a).mask, null);
  assert.deepEqual(view.transitionKeyedNativeSurface('none', 'cut', 0, 'in'), { ok: false, message: 'surface not found' });
});

test('content transitions add one CATransition per id', () => {
  const { handles: [a], content } = twoSurfaces(['K']);
  const table = {
    'wipe-left': ['push', 'fromLeft'], 'wipe-right': ['push', 'fromRight'], 'wipe-up': ['push', 'fromBottom'],
    'wipe-down': ['push', 'fromTop'], zoom: ['moveIn', ''], blinds: ['reveal', 'fromTop'], dissolve: ['fade', ''],
    'fade-black': ['fade', ''], iris: ['fade', ''], other: ['fade', ''],
  };
  for (const [id, [type, subtype]] of Object.entries(table)) {
    assert.deepEqual(view.transitionKeyedNativeSurfaceContent('K', id, 5000), { ok: true, message: 'success', animated: true });
    const t = layerOf(a).animations.filter((x) => x.key === 'qrb-final-take');
    assert.equal(t.length, 1, 'an earlier one is replaced');
    assert.deepEqual([t[0].className, t[0].type, t[0].subtype, t[0].duration, t[0].timing],
      ['CATransition', type, subtype, 2, 'easeInEaseOut'], id);
  }
  for (const [id, d] of [['cut', 500], ['dissolve', 0]])
    assert.deepEqual(view.transitionKeyedNativeSurfaceContent('K', id, d), { ok: true, message: 'success', animated: false });
  assert.deepEqual(view.transitionKeyedNativeSurfaceContent('none', 'dissolve', 500),
    { ok: false, message: 'surface not found', animated: false });
  assert.deepEqual(view.transitionOutputWindowContent(a, 'zoom', 250), { ok: true, message: 'success', animated: true });
  assert.equal(platform.viewInfo(content).layer.animations[0].type, 'moveIn', "the window's content view animates");
  const loose = platform.createView(null, { x: 0, y: 0, width: 10, height: 10 });
  view.transitionOutputWindowContent(loose, 'dissolve', 250);
  assert.equal(platform.viewInfo(loose).layer.animations[0].duration, 0.25, 'a view without a window animates itself');
  assert.deepEqual(view.transitionOutputWindowContent(Buffer.alloc(8), 'dissolve', 250),
    { ok: false, message: 'output content unavailable', animated: false });
});
