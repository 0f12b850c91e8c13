// Two quick takes in a row: the first take's completion step comes due while
// the second take runs and must leave the second take's surfaces alone.
// In a file of its own: both takes are queued before the dispatch clock
// is first moved, so their steps come due in their real order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, freshDesk, pixelAt, waitFor } from './output_view_support.mjs';

// Two shown surfaces of one parent: A red (below), B blue (above it).
function twoSurfaces(names = ['A', 'B']) {
  const desk = freshDesk();
  const handles = names.map((id, i) => {
    view.upsertNativeSurface(id, desk.content, { x: 100, y: 100, width: 200, height: 100 });
    view.setKeyedNativeSurfaceVisible(id, true);
    const h = platform.subviewHandle(desk.content, -1);
    platform.setViewBackground(h, i === 0 ? [1, 0, 0, 1] : [0, 0, 1, 1]);
    return h;
  });
  return { ...desk, handles };
}

// Moves the dispatch clock on by `ms` and waits until every main-queue
// block due by then has run. (Blocks queued after an advance are due that
// much earlier, so only the end state of each step is checked here.)
async function pass(ms) {
  platform.advanceDispatchTimerClock(ms);
  await waitFor('due main-queue blocks', () => platform.dueMainQueueBlocks() === 0);
}


test('a stale completion step does not undo a newer take: two quick takes end on the right surface', async () => {
  const { handles: [a, b], builtin } = twoSurfaces();
  view.transitionKeyedNativeSurfaces('A', 'B', 'dissolve', 100);
  view.transitionKeyedNativeSurfaces('B', 'A', 'wipe-left', 2000);
  await pass(140);  // the first take's step is due now; the second's is 1.9 s away
  assert.equal(platform.viewInfo(a).hidden, false, 'A, just brought in, stays shown');
  await pass(2000);
  assert.equal(platform.viewInfo(a).hidden, false);
  assert.equal(platform.viewInfo(b).hidden, true);
  assert.deepEqual(pixelAt(platform.renderDisplay(builtin), 150, 150), [255, 0, 0], 'the output shows A, not black');
});

