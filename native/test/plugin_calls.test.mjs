// Every plug-in's exports and handed-out objects called with bad arguments,
// repeatedly and out of order, on the main thread (call_walker.mjs, with the
// fixture table of plugin_fixtures.mjs); plugin_calls_worker.test.mjs makes
// the same walks in a worker_threads Worker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { outDir } from '../../scripts/test-support/native.mjs';
import { fixtures } from './plugin_fixtures.mjs';
import { walkTests } from './plugin_walks.mjs';

test('the fixture table lists every built plug-in', () => {
  const built = fs.readdirSync(path.join(outDir, 'native')).sort();
  assert.deepEqual(fixtures.map((f) => f.name).sort(), built);
  assert.equal(built.length, 15);
});

walkTests([]);
