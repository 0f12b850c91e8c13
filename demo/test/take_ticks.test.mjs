// The take ranges that the demo's summary and snapshot checks rely on, read
// from the compositor's diagnostics once a host round.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeTakeTicks } from '../take_ticks.mjs';

const reading = (outputGeneration, activeTransactionId = 0, transitionActive = activeTransactionId > 0) =>
  ({ outputGeneration, activeTransactionId, transitionActive, transitionPending: false });

test('a take ends at the last generation read while it ran, also when the next take follows unseen', () => {
  const cases = [
    { what: 'a take seen over', readings: [reading(5), reading(6, 1), reading(20, 1), reading(31)],
      ranges: [{ first: 7, last: 20 }] },
    { what: 'the next take read before the gap between them', readings: [reading(5), reading(6, 1), reading(20, 1),
      reading(40, 2), reading(50, 2), reading(60)], ranges: [{ first: 7, last: 20 }, { first: 41, last: 50 }] },
    { what: 'a take read once only', readings: [reading(5), reading(9, 1), reading(30)], ranges: [{ first: 10, last: 9 }] },
    { what: 'a take still under way', readings: [reading(5), reading(6, 1), reading(8, 1)],
      ranges: [{ first: 7, last: null }] },
  ];
  for (const c of cases) {
    const ticks = makeTakeTicks();
    for (const r of c.readings) ticks.step(r);
    assert.deepEqual(ticks.ranges(), c.ranges, c.what);
  }
});

const shown = (lastGeneration, presented, skippedGenerations) => ({ lastGeneration, presented, skippedGenerations });

test('the display skips count where the skipped generations lie, outside the takes where that is not known', () => {
  // The take composed generations 7 to 20.
  const take = [reading(5), reading(6, 1), reading(20, 1), reading(31)];
  const cases = [
    { what: 'skips inside, shown after the take', display: [shown(18, 10, 0), shown(21, 11, 2)],
      counts: { insidePresented: 0, insideSkipped: 2, outsidePresented: 1, outsideSkipped: 0 } },
    { what: 'across the take\'s end', display: [shown(19, 10, 0), shown(22, 11, 2)],
      counts: { insidePresented: 0, insideSkipped: 1, outsidePresented: 1, outsideSkipped: 1 } },
    { what: 'skips outside, shown inside', display: [shown(3, 3, 0), shown(7, 4, 3)],
      counts: { insidePresented: 1, insideSkipped: 0, outsidePresented: 0, outsideSkipped: 3 } },
    { what: 'two presented since the last reading', display: [shown(18, 10, 0), shown(24, 12, 4)],
      counts: { insidePresented: 0, insideSkipped: 1, outsidePresented: 2, outsideSkipped: 3 } },
  ];
  for (const c of cases) {
    const ticks = makeTakeTicks();
    for (const r of take) ticks.step(r);
    for (const row of c.display) ticks.display(row);
    const { insidePresented, insideSkipped, outsidePresented, outsideSkipped } = ticks.count(0, 31, []);
    assert.deepEqual({ insidePresented, insideSkipped, outsidePresented, outsideSkipped }, c.counts, c.what);
  }
});
