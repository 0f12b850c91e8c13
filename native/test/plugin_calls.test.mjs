// Every plug-in's exports and handed-out objects called with bad arguments,
// repeatedly and out of order, on the main thread and in a worker_threads
// Worker (call_walker.mjs, with the fixture table of plugin_fixtures.mjs).
// Each walk runs in a process of its own with its own runtime directory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { outDir } from '../../scripts/test-support/native.mjs';
import { fixtures } from './plugin_fixtures.mjs';
import { lastJson, runChild, withRuntimeDir } from './run_child.mjs';

test('the fixture table lists every built plug-in', () => {
  const built = fs.readdirSync(path.join(outDir, 'native')).sort();
  assert.deepEqual(fixtures.map((f) => f.name).sort(), built);
  assert.equal(built.length, 15);
});

let totalCalls = 0;
for (const { name } of fixtures) {
  for (const mode of [[], ['worker']]) {
    test(`${name}: bad, repeated and out-of-order calls${mode.length ? ', in a worker first' : ''}`, async (t) => {
      const result = lastJson(await withRuntimeDir((dir) => runChild('walk_child.mjs', [name, ...mode], dir)));
      assert.deepEqual(result.failures, []);
      assert.ok(result.calls > 40, `${result.calls} calls`);
      totalCalls += result.calls;
      t.diagnostic(`${result.calls} calls`);
    });
  }
}

test('calls made by the walks', (t) => {
  t.diagnostic(`${totalCalls} calls in all`);
  assert.ok(totalCalls > 0);
});
