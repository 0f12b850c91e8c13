// Environment teardown stops every worker, pacing thread and pending
// completion of the plug-in, and frees what it made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { Worker } from 'node:worker_threads';
import { hostTexture, pattern, platform, sleep, vt } from './relay_support.mjs';

test('terminating a worker that encodes and copies leaves no session or ring surface behind', async () => {
  const host = hostTexture(320, 180, pattern);
  const surfacesBefore = platform.liveSurfaceCount();
  for (let round = 0; round < 3; round++) {
    const worker = new Worker(new URL('./children/busy_worker.mjs', import.meta.url), {
      workerData: { handle: platform.surfaceInfo(host.id) && host.textureInfo().handle.ioSurface, width: 320, height: 180 },
      env: process.env,
    });
    const [message] = await once(worker, 'message');
    assert.equal(message, 'running');
    await sleep(100 + round * 50);
    assert.ok(vt.liveSessionCount() >= 1);
    const [code] = await Promise.all([once(worker, 'exit').then(([c]) => c), worker.terminate()]);
    assert.equal(code, 1);
    assert.equal(vt.liveSessionCount(), 0, 'the encoder session was ended');
    // Ring surfaces and pooled pixel buffers go once the teardown has run.
    for (let i = 0; i < 100 && platform.liveSurfaceCount() !== surfacesBefore; i++) await sleep(20);
    assert.equal(platform.liveSurfaceCount(), surfacesBefore);
  }
  host.release();
});
