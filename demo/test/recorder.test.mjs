// The recorder's pacing decision: when the encoder runs too far behind its
// clock for more distinct frames, which slows the compositor.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encoderBehind, encoderLate } from '../recorder.mjs';

test('the encoder runs behind once its clock is late or its session is full, late only by its clock', () => {
  const originUs = 1_000_000;
  const now = originUs + 10_000_000;  // 600 frames of the clock due, 595 past the tolerance
  const cases = [
    { what: 'on time, nothing in the session', scheduled: 595, encoded: 595, behind: false, late: false },
    { what: "a dissolve's frames in the session, on time", scheduled: 595, encoded: 586, behind: false, late: false },
    { what: 'one frame short of a full session', scheduled: 595, encoded: 584, behind: false, late: false },
    { what: 'a full session', scheduled: 595, encoded: 583, behind: true, late: false },
    { what: 'eight frames late', scheduled: 587, encoded: 587, behind: false, late: false },
    { what: 'nine frames late', scheduled: 586, encoded: 586, behind: true, late: true },
    { what: 'clock not started', originUs: 0, scheduled: 0, encoded: 0, behind: false, late: false },
  ];
  for (const c of cases) {
    const d = { originUs: c.originUs ?? originUs, scheduled: c.scheduled, encoded: c.encoded };
    assert.equal(encoderBehind(d, now), c.behind, c.what);
    assert.equal(encoderLate(d, now), c.late, c.what);
  }
});
