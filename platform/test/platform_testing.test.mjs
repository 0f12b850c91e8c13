import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = loadTestNative('qrb_platform_testing');

test('mach time reaches JavaScript through the timebase', () => {
  assert.deepEqual({ ...platform.timebase() }, { numer: 125, denom: 3 });
  const a = platform.absoluteTime();
  const b = platform.absoluteTime();
  assert.equal(typeof a, 'bigint');
  assert.ok(b >= a);
});
