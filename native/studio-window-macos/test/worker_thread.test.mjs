// In a process of its own: a worker's environment that closes marks the
// environment as closing for the whole process until the plug-in registers
// again, so later transitions settle no promise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import path from 'node:path';
import { outDir } from '../../../scripts/test-support/native.mjs';
import { studio, platform, freshDesk, isPending } from './studio_support.mjs';

function inWorker(source) {
  const plugin = path.join(outDir, 'native', 'qrb_studio_window', 'qrb_studio_window.node');
  const code = `const { parentPort, workerData } = require('node:worker_threads');
    const studio = require(${JSON.stringify(plugin)});
    const answer = (() => { ${source} })();
    parentPort.postMessage(answer);`;
  return new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true, workerData: null });
    w.once('message', resolve);
    w.once('error', reject);
  });
}

test('calls from a worker thread are refused; a closed environment leaves completions unsettled', async () => {
  const answer = await inWorker(`
    const errors = [];
    for (const call of [() => studio.inspect(Buffer.alloc(8)), () => studio.transition(Buffer.alloc(8), true, 0)])
      try { call(); errors.push(null); } catch (e) { errors.push([e.name, e.message]); }
    return { errors, lid: studio.watchLicenseLid(() => {}) };`);
  assert.deepEqual(answer, {
    errors: [['TypeError', 'Studio NSWindow handle on main thread required'],
      ['TypeError', 'Studio NSWindow handle on main thread required']],
    lid: null,
  });
  await new Promise((r) => setTimeout(r, 50));  // the worker's environment is gone
  const { handle } = freshDesk();
  const image = platform.createImage(8, 8);
  const stalled = studio.transition(handle, true, 20, image);
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(isPending(stalled), 'after an environment closed, completions settle nothing');
  assert.equal(studio.inspect(handle).expanded, true, 'the window itself completed its change');
  assert.equal(studio.inspect(handle).busy, false);
});
