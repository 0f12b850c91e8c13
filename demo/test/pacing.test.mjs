// The compositor's rate while the encoder runs behind: slowed only while the
// encoder's clock is late, back to 60 once it has kept up for half a second.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeRateGovernor, SLOW_FPS } from '../pacing.mjs';
import { FPS } from '../program.mjs';

function fakeProgram() {
  return { rate: FPS, setRate(r) { this.rate = r; } };
}

test('the compositor slows for a late encoder clock, not for a full session on time', () => {
  const cases = [
    { what: 'on time, session not full', late: false, behind: false, rate: FPS },
    { what: 'session full, clock on time', late: false, behind: true, rate: FPS },
    { what: 'clock late', late: true, behind: true, rate: SLOW_FPS },
  ];
  for (const c of cases) {
    const program = fakeProgram();
    const governor = makeRateGovernor(program, { late: () => c.late, behind: () => c.behind });
    governor.step(Date.now());
    assert.equal(program.rate, c.rate, c.what);
  }
});

test('the compositor returns to 60 once the clock has kept up for half a second', () => {
  const program = fakeProgram();
  const state = { late: true };
  const governor = makeRateGovernor(program, { late: () => state.late, behind: () => state.late });
  const start = Date.now();
  governor.step(start);
  assert.equal(program.rate, SLOW_FPS);
  state.late = false;
  governor.step(start + 400);
  assert.equal(program.rate, SLOW_FPS, 'still slow 400 ms after');
  governor.step(start + 600);
  assert.equal(program.rate, FPS);
  assert.ok(governor.slowSeconds >= 0.6 - 1e-9, `slow for ${governor.slowSeconds} s`);
});
