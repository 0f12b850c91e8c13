// The walks of the plug-ins in one mode, a test each: each walk runs in a
// process of its own with its own runtime directory (walk_child.mjs). The
// main-thread walks and the two halves of the walks in a worker (which take
// longer) are three test files, so that each file's run stays well within
// the runner's time limit on a loaded sanitizer build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixtures } from './plugin_fixtures.mjs';
import { lastJson, runChild, withRuntimeDir } from './run_child.mjs';

// mode: [] for the main thread, ['worker'] for a worker first; the plug-ins
// whose index in the fixture table is `part` modulo `parts`.
export function walkTests(mode, part = 0, parts = 1) {
  let totalCalls = 0;
  for (const { name } of fixtures.filter((_, i) => i % parts === part)) {
    test(`${name}: bad, repeated and out-of-order calls${mode.length ? ', in a worker first' : ''}`, async (t) => {
      const result = lastJson(await withRuntimeDir((dir) => runChild('walk_child.mjs', [name, ...mode], dir)));
      assert.deepEqual(result.failures, []);
      assert.ok(result.calls > 40, `${result.calls} calls`);
      totalCalls += result.calls;
      t.diagnostic(`${result.calls} calls`);
    });
  }

  test('calls made by the walks', (t) => {
    t.diagnostic(`${totalCalls} calls in all`);
    assert.ok(totalCalls > 0);
  });
}
