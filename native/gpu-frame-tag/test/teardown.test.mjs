// A host environment that goes away with reads in flight: the reads end
// without touching it and the process goes on.
import assert from 'node:assert/strict';
import test from 'node:test';
import { Worker } from 'node:worker_threads';
import { outDir } from '../../../scripts/test-support/native.mjs';
import { tags, taggedSurface, tagWords, platform } from './tag_support.mjs';

// The worker loads only the tag reader and reads a surface of this process.
const workerSource = `
  const { parentPort, workerData } = require('node:worker_threads');
  const tags = require(workerData.plugin);
  const handle = Buffer.from(workerData.handle);
  for (let i = 0; i < 8; i++) tags.readTag(handle, 0, 0).then(() => {}, () => {});
  parentPort.postMessage('reading');
`;

test('terminating a worker with eight reads in flight', async () => {
  const surface = taggedSurface(1920, 1080, 0, 0, tagWords(7n));
  const plugin = `${outDir}/native/qrb_gpu_frame_tag/qrb_gpu_frame_tag.node`;
  for (let round = 0; round < 3; round++) {
    const worker = new Worker(workerSource, { eval: true, workerData: { plugin, handle: new Uint8Array(surface.handle) } });
    await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    await worker.terminate();
  }
  assert.equal((await tags.readTag(surface.handle, 0, 0)).token, '7');
  platform.releaseSurface(surface.id);
});
