// In a process of its own: a worker's environment that closes marks the
// environment as closing for the whole process until the plug-in registers
// again, so later transitions settle no promise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import path from 'node:path';
import { outDir } from '../../../scripts/test-support/native.mjs';
import { studio, platform, freshDesk, isPending, waitFor } from './studio_support.mjs';

function inWorker(source) {
  const plugin = path.join(outDir, 'native', 'qrb_studio_window', 'qrb_studio_window.node');
  const code = `const { parentPort, workerData } = require('node:worker_threads');
    const studio = require(${JSON.stringify(plugin)});
    const answer = (() => { ${source} })();
    parentPort.postMessage(answer);`;
  // Settles once the worker's environment is gone (its cleanup hooks ran).
  return new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true, workerData: null });
    let answer;
    w.once('message', (m) => { answer = m; });
    w.once('error', reject);
    w.once('exit', () => resolve(answer));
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
  const { handle } = freshDesk();
  const image = platform.createImage(8, 8);
  const stalled = studio.transition(handle, true, 20, image);
  await waitFor('the window to complete its change', () => studio.inspect(handle).expanded && !studio.inspect(handle).busy);
  await new Promise((r) => setTimeout(r, 20));
  assert.ok(isPending(stalled), 'after an environment closed, completions settle nothing');
});
