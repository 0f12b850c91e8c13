// The output clock plug-in as the host loads it: `sample()` pairs the host
// tick with the wall clock.
import assert from 'node:assert/strict';
import test from 'node:test';
import { loadNative } from '../../../scripts/test-support/native.mjs';

const clock = loadNative('qrb_output_clock');

test('sample gives whole-microsecond tickUs then wallUs, ignoring arguments', () => {
  const before = Date.now() * 1000;
  const sample = clock.sample('ignored', 42);
  const after = Date.now() * 1000;
  assert.deepEqual(Object.keys(sample), ['tickUs', 'wallUs']);
  assert.ok(Number.isInteger(sample.tickUs) && Number.isInteger(sample.wallUs));
  // Date.now() has millisecond resolution: allow one millisecond either side.
  assert.ok(sample.wallUs >= before - 1000 && sample.wallUs <= after + 1000, `${sample.wallUs} outside [${before}, ${after}]`);
});

test('tickUs is the monotonic clock in microseconds and never goes back', () => {
  // Mach time runs on the monotonic clock, as process.hrtime does: a tick
  // count converted without the timebase would be off by a factor of 41.
  const hrBefore = process.hrtime.bigint() / 1000n;
  const samples = Array.from({ length: 200 }, () => clock.sample().tickUs);
  const hrAfter = process.hrtime.bigint() / 1000n;
  for (let i = 1; i < samples.length; i++) assert.ok(samples[i] >= samples[i - 1], `sample ${i} went back`);
  assert.ok(samples[0] >= Number(hrBefore) - 1 && samples.at(-1) <= Number(hrAfter) + 1,
    `${samples[0]}..${samples.at(-1)} outside ${hrBefore}..${hrAfter}`);
});
