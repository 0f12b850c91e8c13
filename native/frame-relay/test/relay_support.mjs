// Shared helpers of the frame relay's Node.js tests: host textures made as
// real IOSurfaces, and a reader of the relays' providers.
import { sleep, waitFor as sharedWaitFor } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const relayModule = loadNative('qrb_frame_relay');
export const platform = loadTestNative('qrb_platform_testing');
export const reader = loadTestNative('frame_provider_probe_a');
export const vt = loadTestNative('frame_relay_probe');
export { sleep };

// A BGRA host texture filled by `paint(x, y) -> [r, g, b]`, as the host's
// off-screen renderer hands it out. `release()` frees the surface.
export function hostTexture(width, height, paint) {
  const { id, handle } = platform.createSurface(width, height, 'BGRA');
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = paint(x, y);
      pixels.set([b, g, r, 255], (y * width + x) * 4);
    }
  }
  platform.writeSurfacePlane(id, 0, pixels);
  return {
    id,
    pixels,
    frame: (extra = {}) => ({
      textureInfo: { codedSize: { width, height }, pixelFormat: 'bgra', handle: { ioSurface: handle }, ...extra },
      generation: 1,
      topDown: true,
    }),
    textureInfo: (extra = {}) => ({ codedSize: { width, height }, pixelFormat: 'bgra', handle: { ioSurface: handle }, ...extra }),
    release: () => platform.releaseSurface(id),
  };
}

// A pattern with detail everywhere, so that any shift or swap shows.
export const pattern = (x, y) => [(x * 7 + y) & 255, (y * 5 + 3 * x) & 255, (x ^ y) & 255];

// Calls relay.copy(frame), retrying while a worker holds the admission lock.
// The wait is synchronous, so no copy can settle meanwhile.
export function admit(relay, frame) {
  const end = Date.now() + 2000;
  for (;;) {
    try {
      return relay.copy(frame);
    } catch (error) {
      if (error.message !== 'FRAME_RELAY_ADMISSION_REJECTED' || Date.now() > end) throw error;
    }
  }
}

// The packed pixels of a provider's current frame, with its hold released.
export function currentPixels(consumer) {
  const frame = consumer.acquire('current');
  if (!frame) return null;
  const pixels = platform.readSurfacePlane(frame.surfaceId, 0);
  frame.release();
  return { ...frame, pixels };
}

export function waitFor(what, check, ms = 10000) {
  return sharedWaitFor(what, check, ms);
}
