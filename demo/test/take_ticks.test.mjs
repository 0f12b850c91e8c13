// The take ranges that the demo's summary and snapshot checks rely on, read
// from the compositor's diagnostics once a host round.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeTakeTicks } from '../take_ticks.mjs';

// By default the program's picture moves with every generation, so that no
// frame after a take can be told the take's own.
const reading = (outputGeneration, activeTransactionId = 0,
  { transitionActive = activeTransactionId > 0, sourceGeneration = outputGeneration, requestedFps = 60, submitted } = {}) =>
  ({ outputGeneration, activeTransactionId, transitionActive, transitionPending: false, sourceGeneration, requestedFps,
    submitted });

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

test('frames submitted while a take was seen under way are its own, those before it was seen are not', () => {
  const at = (g, id, submitted) => reading(g, id, { submitted });
  const cases = [
    { what: 'frames on the way at the take\'s first and last reading',
      readings: [at(5, 0, 5), at(6, 1, 8), at(20, 1, 23), at(31, 0, 31)], ranges: [{ first: 9, last: 23 }] },
    { what: 'a compositor that numbered frames before the run',
      readings: [at(105, 0, 5), at(106, 1, 6), at(120, 1, 22), at(123, 0, 23)], ranges: [{ first: 107, last: 122 }] },
    { what: 'a frame always on the way: the offset is known only as a bound, so fewer frames count the take\'s',
      readings: [at(5, 0, 6), at(6, 1, 7), at(20, 1, 22), at(30, 0, 31)], ranges: [{ first: 7, last: 21 }] },
  ];
  for (const c of cases) {
    const ticks = makeTakeTicks();
    for (const r of c.readings) ticks.step(r);
    assert.deepEqual(ticks.ranges(), c.ranges, c.what);
  }
});

test('frames composed after a take\'s last reading beyond new pictures are the take\'s own', () => {
  // Each reading at its time in ms; the take armed at 0 for 100 ms.
  const still = (ms, g, id = 0, more = {}) => ({ ms, ...reading(g, id, { sourceGeneration: 1, ...more }) });
  const clip = (ms, g, id, sourceGeneration) => ({ ms, ...reading(g, id, { sourceGeneration }) });
  const cases = [
    { what: 'a take to a still picture: every frame until the next take',
      readings: [clip(-5, 5, 0, 40), still(1, 6, 1), still(99, 19, 1), still(104, 20, 1), still(108, 22), still(112, 23),
        still(130, 23)],
      ranges: [{ first: 7, last: 23 }] },
    { what: 'a take to a moving picture: the frames beyond the pictures after the one read before its end',
      readings: [still(-5, 5), clip(1, 6, 1, 41), clip(95, 18, 1, 47), clip(104, 20, 1, 48), clip(108, 23, 0, 48),
        clip(120, 25, 0, 49), clip(150, 26, 0, 50)],
      ranges: [{ first: 7, last: 23 }] },
    { what: 'a moving picture with no frame beyond its new ones',
      readings: [still(-5, 5), clip(1, 6, 1, 41), clip(95, 18, 1, 47), clip(104, 20, 1, 49), clip(108, 21, 0, 50),
        clip(130, 23, 0, 52)],
      ranges: [{ first: 7, last: 20 }] },
    { what: 'a take read only once before its nominal end: the picture read then', readings: [still(-5, 5),
      clip(1, 6, 1, 41), clip(140, 20, 1, 48), clip(150, 22, 0, 49), clip(160, 23, 0, 50)],
      ranges: [{ first: 7, last: 20 }] },
    { what: 'the next take\'s frames are its own', readings: [still(-5, 5), still(1, 6, 1), still(99, 20, 1),
      still(108, 22), clip(301, 30, 2, 60), clip(399, 40, 2, 66), clip(410, 45, 0, 66)],
      ranges: [{ first: 7, last: 22 }, { first: 31, last: 45 }] },
    { what: 'a new rate composes without a new picture', readings: [still(-5, 5), still(1, 6, 1), still(99, 20, 1),
      still(108, 21), still(120, 25, 0, { requestedFps: 5 }), still(130, 26, 0, { requestedFps: 60 })],
      ranges: [{ first: 7, last: 21 }] },
  ];
  for (const c of cases) {
    const ticks = makeTakeTicks();
    for (const { ms, ...r } of c.readings) {
      if (r.activeTransactionId > 0 && ms % 300 === 1) ticks.armed(ms - 1, 100);
      ticks.step(r, ms);
    }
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
