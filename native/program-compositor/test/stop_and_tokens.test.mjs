// Stopping (synchronous, asynchronous, with GPU work in flight) and the
// bounds of the frame-token history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compositorModule, probe, waitFor, solidSource, frameFor, W, H } from './compositor_support.mjs';

test('stopAsync returns one promise while pending and start waits for it', async () => {
  const c = compositorModule.createInstance();
  const base = probe.createSource(W, H);
  base.fill(50, 60, 70, 255);
  base.publish();
  base.produce(60);
  c.start(base.handle(), null, W, H, 60);
  await waitFor('frames', () => c.getFrame().generation > 3);
  const before = c.getFrame().generation;
  const p1 = c.stopAsync();
  const p2 = c.stopAsync();
  assert.equal(p1, p2);
  assert.deepEqual(c.start(base.handle(), null, W, H, 60),
    { ok: false, code: -1, message: 'PROGRAM_NATIVE_STOP_PENDING' });
  assert.deepEqual(await p1, { ok: true, code: 0, message: 'Program compositor stopped' });
  assert.equal(c.getFrame().ok, false);
  assert.equal(c.diagnostics().running, false);
  const p3 = c.stopAsync();
  assert.notEqual(p3, p1);
  await p3;
  assert.equal(c.start(base.handle(), null, W, H, 60).message, 'Program compositor started');
  await waitFor('frames after the restart', () => c.getFrame().ok);
  assert.ok(c.getFrame().generation > before, 'generations continue over a stop');
  assert.equal(c.stop().ok, true);
  base.stopProducing();
});

test('a failed background stop keeps start refused until a later stopAsync succeeds', async () => {
  const c = compositorModule.createInstance();
  const base = solidSource(50, 60, 70);
  const pending = { ok: false, code: -1, message: 'PROGRAM_NATIVE_STOP_PENDING' };
  c.start(base.handle(), null, W, H, 60, { frameToken: 1 });
  await frameFor(c, 1);
  probe.failNextStops(1);
  const failed = c.stopAsync();
  await assert.rejects(failed, { message: 'program compositor stop failed' });
  assert.deepEqual(c.start(base.handle(), null, W, H, 60), pending, 'still pending after the failure');
  const again = c.stopAsync();
  assert.notEqual(again, failed, 'a new job');
  assert.deepEqual(await again, { ok: true, code: 0, message: 'Program compositor stopped' });
  assert.equal(c.start(base.handle(), null, W, H, 60, { frameToken: 2 }).message, 'Program compositor started');
  await frameFor(c, 2);
  assert.equal(c.stop().ok, true);
});

test('stop with GPU work in flight gives every input hold back', async () => {
  const c = compositorModule.createInstance();
  const base = probe.createSource(640, 360);
  base.fill(10, 20, 30, 255);
  base.publish();
  base.produce(60);
  c.start(base.handle(), null, 640, 360, 60);
  await waitFor('composing', () => c.diagnostics().submitted > 2, 10000);
  await c.stopAsync();
  base.stopProducing();
  // Every composition has completed and given its input hold back.
  assert.equal(base.readers(), 0);
  assert.equal(c.diagnostics().leasedSurfaces, 0);
});

test('the token history keeps the 512 newest generations', async () => {
  const c = compositorModule.createInstance();
  const base = probe.createSource(16, 16);
  base.fill(1, 2, 3, 255);
  base.publish();
  base.produce(60);
  c.start(base.handle(), null, 16, 16, 60, { frameToken: 4 });
  const first = (await frameFor(c, 4)).generation;
  await waitFor('600 compositions', () => c.getFrame().generation >= first + 600, 30000);
  base.stopProducing();
  c.stop();
  const newest = c.diagnostics().outputGeneration;
  assert.equal(c.frameToken(newest), 4);
  assert.equal(c.frameToken(first), null);
  let kept = 0;
  for (let g = 1; g <= newest + 8; g++) if (c.frameToken(g) !== null) kept++;
  assert.equal(kept, 512);
  assert.equal(c.frameToken(newest - 511), 4);
  assert.equal(c.frameToken(newest - 512), null);
});

test('stop does not wait out a frame interval at 1 frame per second', async () => {
  const c = compositorModule.createInstance();
  const base = solidSource(7, 7, 7);
  c.start(base.handle(), null, W, H, 1);
  await waitFor('frame', () => c.getFrame().ok);
  await new Promise((resolve) => setTimeout(resolve, 50));  // the worker is in its frame wait now
  const started = Date.now();
  c.stop();
  assert.ok(Date.now() - started < 600, `stop took ${Date.now() - started} ms`);
});

test('a compositor whose methods were all dropped keeps running until the environment ends', async () => {
  const { spawnSync } = await import('node:child_process');
  const script = `
    const path = require('node:path');
    const out = process.env.QRB_OUT_DIR;
    const c = require(path.join(out, 'native/qrb_program_compositor/qrb_program_compositor.node'));
    const probe = require(path.join(out, 'test-native/compositor_probe/compositor_probe.node'));
    const base = probe.createSource(32, 18);
    base.fill(1, 2, 3, 255);
    base.publish();
    base.produce(60);
    let instance = c.createInstance();
    const program = instance.getHandle();
    instance.start(base.handle(), null, 32, 18, 60);
    instance = null;
    global.gc();
    setTimeout(() => {
      const first = probe.readFrame(program);
      setTimeout(() => {
        const later = probe.readFrame(program);
        console.log(JSON.stringify({ first: first && first.generation, later: later && later.generation }));
        base.stopProducing();
      }, 300);
    }, 300);`;
  const { outDir } = await import('../../../scripts/test-support/native.mjs');
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script],
    { env: { ...process.env, QRB_OUT_DIR: outDir }, encoding: 'utf8', timeout: 20000 });
  assert.equal(child.status, 0, child.stderr);
  const { first, later } = JSON.parse(child.stdout.trim());
  assert.ok(first > 0 && later > first, `still composing after its methods were dropped (${first} -> ${later})`);
});

test('stopAsync twice in one tick, never started, gives one promise that settles once', async () => {
  const { spawnSync } = await import('node:child_process');
  const { outDir } = await import('../../../scripts/test-support/native.mjs');
  // A fresh process: a fault here ends the process, not the test runner.
  const script = `
    const c = require(${JSON.stringify(`${outDir}/native/qrb_program_compositor/qrb_program_compositor.node`)});
    const promises = [];
    // Calls in between fill the handles the first call left behind.
    for (let i = 0; i < 15; i++) {
      promises.push(c.stopAsync());
      c.diagnostics();
      c.getFrame();
    }
    const settled = [];
    promises[0].then((r) => settled.push(r), (e) => settled.push(e));
    Promise.all(promises).then(() => setTimeout(() => {
      console.log(JSON.stringify({ same: promises.every((p) => p === promises[0]), settled }));
    }, 20));`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), {
    same: true,
    settled: [{ ok: true, code: 0, message: 'Program compositor stopped' }],
  });
});
