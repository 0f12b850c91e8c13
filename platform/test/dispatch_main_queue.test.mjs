import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { Worker } from 'node:worker_threads';
import { loadTestNative, outDir } from '../../scripts/test-support/native.mjs';

const poster = loadTestNative('main_queue_poster');
const platform = loadTestNative('qrb_platform_testing');
const posterPath = path.join(outDir, 'test-native', 'main_queue_poster', 'main_queue_poster.node');
const run = promisify(execFile);

// Runs a script in a fresh node process that loads the poster as `poster`.
// Under AddressSanitizer node's own allocations are not ours to report.
function runChild(body) {
  const script = `const poster = require(${JSON.stringify(posterPath)});\n${body}`;
  const env = { ...process.env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0` };
  return run(process.execPath, ['-e', script], { env }).catch((e) => e);
}

test('main-queue blocks posted from native threads run in order on the JavaScript thread', async () => {
  const producers = 4;
  const perProducer = 150;
  const log = [];
  await new Promise((resolve) => {
    poster.postFromThreads(producers, perProducer, (record) => {
      log.push(record);
      // Each block is its own callback: this job runs before the next block.
      Promise.resolve().then(() => log.push('job'));
      if (log.filter((r) => r !== 'job').length === producers * perProducer) setImmediate(resolve);
    });
  });
  const records = log.filter((r) => r !== 'job');
  records.forEach((r, i) => {
    assert.equal(r.sequence, i, 'blocks run in the order they were posted');
    assert.ok(r.mainThread && r.jsThread, `block ${i} ran off the JavaScript thread`);
  });
  for (let p = 0; p < producers; p++) {
    assert.deepEqual(records.filter((r) => r.producer === p).map((r) => r.index), [...Array(perProducer).keys()]);
  }
  for (let i = 0; i < log.length; i += 2) assert.equal(log[i + 1], 'job', `promise job of block ${i / 2} ran late`);
  assert.equal(platform.dispatchCounters().pendingMainQueueBlocks, 0);
});

test('delayed main-queue blocks never run early and keep the process alive', async () => {
  const { numer, denom } = platform.timebase();
  assert.equal(numer / denom, 125 / 3);
  const cases = [
    { ms: 40, fromNativeThread: false },
    { ms: 15, fromNativeThread: true },
    { ms: 0, fromNativeThread: true },
  ];
  // Nothing else holds the event loop open while these wait.
  const results = await Promise.all(
    cases.map((c) => new Promise((resolve) => poster.postAfter(c.ms, resolve, c.fromNativeThread))),
  );
  results.forEach((r, i) => {
    assert.ok(r.elapsedNs >= BigInt(cases[i].ms) * 1000000n, `${cases[i].ms} ms block ran after ${r.elapsedNs} ns`);
    assert.ok(r.mainThread && r.jsThread);
  });
});

test('a plug-in loaded in a worker thread leaves the main queue to the main thread', async () => {
  const before = poster.countedRan();
  const worker = new Worker(
    `const { parentPort, workerData } = require('node:worker_threads');
     const poster = require(workerData);
     parentPort.postMessage(poster.isMainThread());
     poster.queueCounted(25);`,
    { eval: true, workerData: posterPath },
  );
  const [workerIsMain] = await new Promise((resolve) => worker.once('message', (m) => resolve([m])));
  await new Promise((resolve) => worker.once('exit', resolve));
  assert.equal(workerIsMain, false);
  assert.equal(poster.isMainThread(), true);
  assert.equal(platform.isMainThread(), true);
  // The worker's blocks run here, on the main thread, after the worker is gone.
  while (poster.countedRan() < before + 25) await new Promise((r) => setImmediate(r));
  assert.equal(poster.countedRan(), before + 25);
});

test('blocks other threads queued keep node running until they ran', async () => {
  // The script ends at once: only the queued blocks hold the process open.
  const { stdout, code, stderr } = await runChild(`poster.postFromThreads(3, 4, (r) => console.log('ran', r.sequence));`);
  assert.equal(code ?? 0, 0, stderr);
  assert.deepEqual(stdout.trim().split('\n'), [...Array(12).keys()].map((i) => `ran ${i}`));
});

test('teardown drops queued main-queue blocks without running them', async () => {
  // The child's blocks run, then its own teardown queues 40 more (as a plug-in
  // stopping its threads might) just before the main queue goes away.
  const { stdout, code, stderr } = await runChild(`
    poster.queueCounted(10);
    poster.postAtTeardown(40);
  `);
  assert.equal(code ?? 0, 0, stderr);
  // 10 ran; 40 queued at teardown plus one posted after it were dropped.
  assert.match(stdout, /^teardown ran=10 dropped=41 pending=0$/m);
});

test('an exception out of a main-queue block is an uncaught exception', async () => {
  const cases = [
    { thrower: `poster.throwFromBlock('bad frame');`, message: /bad frame/ },
    { thrower: `poster.postFromThreads(1, 1, () => { throw new Error('callback failed'); });`, message: /callback failed/ },
  ];
  for (const { thrower, message } of cases) {
    const { stdout, code, stderr } = await runChild(`
      process.on('uncaughtException', (e) => { console.log('caught:', e.message); process.exit(0); });
      ${thrower}
    `);
    assert.equal(code ?? 0, 0, stderr);
    assert.match(stdout, /^caught: /m);
    assert.match(stdout, message);
  }
});

test('queue counters are back to zero once the work is done', () => {
  assert.deepEqual({ ...platform.dispatchCounters() }, { liveQueues: 0, pendingMainQueueBlocks: 0 });
  assert.throws(() => platform.advanceDispatchTimerClock(-1), TypeError);
});
