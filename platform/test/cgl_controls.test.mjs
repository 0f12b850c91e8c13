import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = loadTestNative('qrb_platform_testing');

test('the CGL controls choose the bind mode, fail binds and count imports and copies', () => {
  const { id } = platform.createSurface(16, 8, 'BGRA');
  try {
    platform.resetCglCounts();
    platform.setCglBindMode('copy');
    assert.equal(platform.cglBindSurface(id), 0);
    let counts = platform.cglCounts();
    assert.equal(counts.imports, 0);
    assert.ok(counts.copies >= 1);

    // Only the next bind fails, with the allocation error and its text.
    platform.failCglBinds(1);
    const error = platform.cglBindSurface(id);
    assert.notEqual(error, 0);
    assert.ok(platform.cglErrorString(error).length > 0);
    assert.equal(platform.cglBindSurface(id), 0);

    // Import mode takes the surface's memory where the driver allows it and
    // fails the bind otherwise; it never copies at the bind.
    platform.resetCglCounts();
    platform.setCglBindMode('import');
    const imports = platform.cglDriverImportsSurfaces();
    platform.resetCglCounts();
    const result = platform.cglBindSurface(id);
    counts = platform.cglCounts();
    if (imports) {
      assert.equal(result, 0);
      assert.equal(counts.imports, 1);
    } else {
      assert.notEqual(result, 0);
      assert.equal(counts.imports, 0);
    }

    assert.throws(() => platform.setCglBindMode('mirror'), { name: 'TypeError' });
    assert.throws(() => platform.failCglBinds('one'), { name: 'TypeError' });
    platform.resetCglCounts();
    assert.deepEqual({ ...platform.cglCounts() }, { imports: 0, copies: 0, draws: 0 });
  } finally {
    platform.setCglBindMode('auto');
    platform.failCglBinds(0);
    platform.releaseSurface(id);
  }
  assert.throws(() => platform.cglBindSurface(id), /IOSurface not found/);
});
