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

