// Platform failures the compositor recovers from: a GPU error on a submitted
// frame, no Metal device, a shader that does not compile, output surfaces
// that cannot be allocated. Runs in its own process: the faults are global.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../../scripts/test-support/native.mjs';
import { compositorModule, probe, sleep, waitFor, frameFor, W, H } from './compositor_support.mjs';

const platform = loadTestNative('qrb_platform_testing');

function producingSource() {
  const base = probe.createSource(W, H);
  base.fill(40, 80, 120, 255);
  base.publish();
  base.produce(60);
  return base;
}

test('a frame the GPU fails is lost, its slot comes back and generations go on', async () => {
  const c = compositorModule.createInstance();
  const base = producingSource();
  c.start(base.handle(), null, W, H, 60, { frameToken: 3 });
  const before = (await frameFor(c, 3)).generation;
  platform.metalFailNextCommandBuffers(2);
  await waitFor('frames after the failures', () => c.getFrame().generation > before + 12);
  const now = c.getFrame().generation;
  base.stopProducing();
  c.stop();
  let lost = 0;
  for (let g = before + 1; g < now; g++) if (c.frameToken(g) === null) lost++;
  assert.equal(lost, 2, 'exactly the failed frames have no token');
  assert.equal(c.diagnostics().slotUnavailable, 0);
});

test('compositions wait for a device, a shader and output surfaces, then run', async () => {
  platform.metalSetDeviceAvailable(false);
  const c = compositorModule.createInstance();
  const base = producingSource();
  c.start(base.handle(), null, W, H, 60);
  await waitFor('attempts without a device', () => c.diagnostics().composeAttempts >= 3);
  assert.equal(c.getFrame().ok, false);
  assert.equal(c.diagnostics().submitted, 0);
  platform.metalFailNextLibraryCompiles(2);
  platform.surfaceFailNextCreates(3);
  platform.metalSetDeviceAvailable(true);
  await waitFor('the first frame', () => c.getFrame().ok);
  assert.equal(c.getFrame().width, W);
  base.stopProducing();
  c.stop();
  platform.metalResetFaults();
});
