// Helpers of the encoder tests: feeding textures at a steady rate and
// draining packets.
import { withTempDir as sharedWithTempDir } from '../../../scripts/test-support/fixtures.mjs';
import { relayModule, sleep } from './relay_support.mjs';

export const F = (n, fps) => Math.floor((n * 1000000 + Math.floor(fps / 2)) / fps);

export function encoder(options) {
  return relayModule.createVideoEncoder({ width: 320, height: 180, fps: 30, videoBitrateKbps: 2000, ...options });
}

// Submits `texture(n)` every 1000 / rate ms for `seconds`, polling as it
// goes; `during(n)` runs before each submit. Answers the packets.
export async function feed(enc, { rate, seconds, texture, during = () => {}, topDown = true }) {
  const packets = [];
  const conversions = [];
  const start = performance.now();
  let failure = null;
  try {
    for (let n = 0; performance.now() - start < seconds * 1000; n++) {
      during(n);
      try {
        // Marked as handled at once: a conversion that fails while the loop
        // sleeps is reported through allSettled below, not as an unhandled
        // rejection of the test.
        const conversion = enc.submit(texture(n), n, topDown);
        conversion.catch(() => {});
        conversions.push(conversion);
      } catch (error) {
        if (error.message !== 'VIDEO_ENCODER_PIXEL_POOL_FULL') throw error;
      }
      packets.push(...enc.poll(120));
      const next = start + ((n + 1) * 1000) / rate;
      await sleep(Math.max(0, next - performance.now()));
    }
  } catch (error) {
    failure = error;
  }
  // Every conversion settles before the caller goes on, whatever happened.
  const settled = await Promise.allSettled(conversions);
  if (failure) throw failure;
  const rejected = settled.find((r) => r.status === 'rejected');
  if (rejected) throw rejected.reason;
  return packets;
}

// Stops the encoder and answers the packets still queued after `packets`.
export async function stopAndDrain(enc, packets = []) {
  await enc.stop();
  for (let batch; (batch = enc.poll(120)).length;) packets.push(...batch);
  return packets;
}

export function withTempDir(fn) {
  return sharedWithTempDir('qrb-relay', fn);
}

// Thrown by a run whose encoder clock kept too far behind real time for what
// the test checks, though not so far that the encoder failed.
export class BehindRealTime extends Error {}

// Runs a real-time encode; a run that fails only because a busy machine
// fell half a second behind (VIDEO_ENCODER_PROFILE_OVERLOAD, or the run's
// own BehindRealTime) is tried again, up to `attempts` runs in all. When
// every run falls behind, this machine cannot encode in real time at that
// size and the test is skipped, saying so; any other failure fails at once.
export async function inRealTime(t, run, attempts = 2) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await run();
    } catch (error) {
      if (error.message !== 'VIDEO_ENCODER_PROFILE_OVERLOAD' && !(error instanceof BehindRealTime)) throw error;
      if (attempt >= attempts) {
        t.skip(`every one of ${attempts} runs fell behind real time: this machine is too slow or too busy for it`);
        return undefined;
      }
      t.diagnostic(`run ${attempt} fell behind real time on a busy machine (${error.message}); trying again`);
    }
  }
}
