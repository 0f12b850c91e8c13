// Shared helpers of the compositor's Node.js tests.
import { sleep, waitFor } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const compositorModule = loadNative('qrb_program_compositor');
export const probe = loadTestNative('compositor_probe');
export { sleep, waitFor };

export const W = 64;
export const H = 36;


// A source of one solid colour (r, g, b in 0..255) with a first frame.
export function solidSource(r, g, b, width = W, height = H) {
  const source = probe.createSource(width, height);
  source.fill(r, g, b, 255);
  source.publish();
  return source;
}

// Colour (r, g, b) of the pixel at (x, y) of a read frame, rows top first.
export function pixel(frame, x, y) {
  const i = (y * frame.width + x) * 4;
  return [frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]];
}

// Waits until the program provider shows a frame composed for `token`.
export async function frameFor(compositor, token) {
  return waitFor(`a frame for token ${token}`, () => {
    const f = compositor.getFrame();
    return f.ok && compositor.frameToken(f.generation) === token ? f : null;
  });
}
