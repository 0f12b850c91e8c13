// Runs in a worker thread: keeps an encoder pacing and relays copying until
// the worker is terminated.
import { parentPort, workerData } from 'node:worker_threads';
import { loadNative } from '../../../../scripts/test-support/native.mjs';

const relayModule = loadNative('qrb_frame_relay');
const { handle, width, height } = workerData;
const textureInfo = { codedSize: { width, height }, pixelFormat: 'bgra', handle: { ioSurface: Buffer.from(handle) } };

const enc = relayModule.createVideoEncoder({ width, height, fps: 60, videoBitrateKbps: 2000 });
await enc.prepare();
await enc.submit(textureInfo, 1, true);
const relays = [relayModule.create(), relayModule.createThumbnail()];
// Copies are refused while a worker encodes; retry those.
const copy = (relay) => {
  try {
    return relay.copy({ textureInfo });
  } catch {
    return null;
  }
};
for (const relay of relays) while (!(await copy(relay)));
parentPort.postMessage('running');
for (let n = 2; ; n++) {
  for (const relay of relays) copy(relay)?.catch(() => {});
  try {
    enc.submit(textureInfo, n, true).catch(() => {});
  } catch {
    // the pool is full: back-pressure
  }
  enc.poll(120);
  await new Promise((resolve) => setTimeout(resolve, 5));
}
