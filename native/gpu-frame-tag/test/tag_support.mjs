// Frames with a generation tag drawn in, as the host draws it: 128 pixels of
// one row, four 32-bit words least significant bit first, a set bit white.
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const tags = loadNative('qrb_gpu_frame_tag');
export const platform = loadTestNative('qrb_platform_testing');

// The four words of a 64-bit value: w0, w1 and their complements.
export function tagWords(value) {
  const low = Number(value & 0xffffffffn), high = Number(value >> 32n);
  return [low, high, ~low >>> 0, ~high >>> 0];
}

// A BGRA surface of the given size, grey background, with `words` drawn at
// (x, y). `on`/`off` are the grey levels of set and clear bits.
export function taggedSurface(width, height, x, y, words, { on = 255, off = 0, background = 90 } = {}) {
  const surface = platform.createSurface(width, height, 'BGRA');
  const pixels = Buffer.alloc(width * height * 4, background);
  for (let n = 0; n < 4; n++) {
    for (let bit = 0; bit < 32; bit++) {
      const level = (words[n] >>> bit) & 1 ? on : off;
      const at = (y * width + x + 32 * n + bit) * 4;
      pixels.fill(level, at, at + 3);
      pixels[at + 3] = 255;
    }
  }
  platform.writeSurfacePlane(surface.id, 0, pixels);
  return surface;
}

// The rejection of a promise (fails when it resolves).
export async function rejection(promise) {
  try {
    const value = await promise;
    throw new Error(`resolved with ${JSON.stringify(value)}`);
  } catch (error) {
    return error;
  }
}
