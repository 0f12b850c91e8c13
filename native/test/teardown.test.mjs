// Environments that end while a plug-in's work is pending: a worker_threads
// Worker terminated mid-stop or mid-read, and a process that exits. Nothing
// may crash, and nothing the work made (surfaces, pixel buffers, taps,
// aggregate devices, IO callbacks) may stay alive afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scenarios } from './teardown_scenarios.mjs';
import { assertEndedWell, lastJson, runChild, withRuntimeDir } from './run_child.mjs';

for (const name of Object.keys(scenarios)) {
  test(`${name}: a worker terminated with the work pending leaves nothing alive`, async () => {
    const { before, during, after } = lastJson(await withRuntimeDir((dir) => runChild('teardown_child.mjs', [name, 'worker'], dir)));
    assert.ok(Object.keys(before).some((k) => during[k] > before[k]), `the work made nothing: ${JSON.stringify(during)}`);
    assert.deepEqual(after, before);
  });

  test(`${name}: a process that exits with the work pending leaves no tap or device`, async () => {
    await withRuntimeDir(async (dir) => {
      const r = await runChild('teardown_child.mjs', [name, 'exit'], dir);
      assertEndedWell(r);
      assert.deepEqual(lastJson(await runChild('teardown_child.mjs', ['left', String(r.pid)], dir)), { taps: 0, aggregateDevices: 0 });
    });
  });
}
