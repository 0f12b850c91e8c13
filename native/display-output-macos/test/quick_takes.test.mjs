// Two quick takes in a row: the first take's completion step comes due while
// the second take runs and must leave the second take's surfaces alone.
// In a file of its own: both takes are queued before the dispatch clock
// is first moved, so their steps come due in their real order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, pixelAt, twoSurfaces, advanceDispatchClock } from './output_view_support.mjs';

test('a stale completion step does not undo a newer take: two quick takes end on the right surface', async () => {
  const { handles: [a, b], builtin } = twoSurfaces();
  view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 100);
  view.transitionKeyedNativeSurfaces('B', 'A', 'wipe-left', 2000);
  await advanceDispatchClock(140);  // the first take's step is due now; the second's is 1.9 s away
  assert.equal(platform.viewInfo(a).hidden, false, 'A, just brought in, stays shown');
  await advanceDispatchClock(2000);
  assert.equal(platform.viewInfo(a).hidden, false);
  assert.equal(platform.viewInfo(b).hidden, true);
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 150, 150), [255, 0, 0], 'the output shows A, not black');
});


test('every completion step applies the end state of the surfaces no newer take has claimed', async () => {
  const cases = [
    { name: 'A to B, then B to C', next: () => view.transitionKeyedNativeSurfaces('B', 'C', 'dissolve', 100),
      hidden: { A: true, B: true, C: false } },
    { name: 'A to B, then B fades out', next: () => view.transitionKeyedNativeSurface('B', 'dissolve', 100, 'out'),
      hidden: { A: true, B: true, C: false } },
    { name: 'A to B, then B to A', next: () => view.transitionKeyedNativeSurfaces('B', 'A', 'dissolve', 100),
      hidden: { A: false, B: true, C: false } },
  ];
  for (const { name, next, hidden } of cases) {
    const { handles } = twoSurfaces(['A', 'B', 'C']);
    const ids = ['A', 'B', 'C'];
    view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 100);
    assert.equal(next().ok, true, name);
    await advanceDispatchClock(200);  // both steps are due
    const rows = Object.fromEntries(view.getNativeSurfaceDiagnostics().map((r) => [r.id, r.visible]));
    ids.forEach((id, i) => {
      assert.equal(platform.viewInfo(handles[i]).hidden, hidden[id], `${name}: ${id} hidden`);
      assert.equal(rows[id], !hidden[id], `${name}: diagnostics of ${id}`);
      assert.deepEqual(platform.viewInfo(handles[i]).layer.animations, [], `${name}: ${id} has no animation left`);
    });
  }
});
