// Shared pieces of the provider presentation tests: an external display with
// an output window on it, a test provider whose frames are stamped pictures,
// diagnostics rows and pixel checksums of what a display shows.
import { createHash } from 'node:crypto';
import { view, platform, probe, freshDesk, waitFor, sleep } from './output_view_support.mjs';

export { view, platform, probe, waitFor, sleep };

// A built-in display and one external display (60 Hz unless asked) with a
// window covering it; `content` is the window's content view handle.
export function outputDesk({ width = 320, height = 180, refreshRate = 60 } = {}) {
  platform.resetDisplayClocks();
  const { builtin, content: studio } = freshDesk();
  const external = platform.addDisplay({ width, height, refreshRate, name: 'Program' });
  const bounds = platform.displayInfo(external);
  // Cocoa coordinates: the external display sits right of the built-in one, tops aligned.
  const win = platform.createWindow({ cocoaFrame: { x: bounds.cgBounds.x, y: 600 - height, width, height }, title: 'Output' });
  return { builtin, studio, external, content: win.contentView, width, height };
}

// BGRA bytes of a frame: a colour that depends on the generation, with a
// marker row so that a flipped picture does not pass.
export function framePixels(width, height, generation) {
  const b = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4;
      b[i] = (generation * 37 + x) & 255;
      b[i + 1] = (generation * 91 + y) & 255;
      b[i + 2] = y === 0 ? 255 : (generation * 13) & 255;
      b[i + 3] = 255;
    }
  }
  return b;
}

export const checksum = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A provider over a ring of `count` surfaces; publish(g) writes frame g into
// the next surface and makes it current.
export function testProvider(width, height, count = 6) {
  const handle = probe.createProvider();
  const surfaces = Array.from({ length: count }, () => platform.createSurface(width, height, 'BGRA'));
  let next = 0;
  return {
    handle, surfaces,
    publish(generation) {
      const s = surfaces[next++ % count];
      platform.writeSurfacePlane(s.id, 0, framePixels(width, height, generation));
      probe.publish(handle, s.id, generation);
      return s;
    },
  };
}

export function diagnosticsOf(id) {
  const rows = view.getNativeSurfaceDiagnostics();
  return rows.find((r) => r.id === id);
}

// The display's picture inside a rectangle, as BGRA rows.
export function displayRegion(display, x, y, width, height) {
  const p = platform.renderDisplay(display);
  const out = Buffer.alloc(width * height * 4);
  for (let row = 0; row < height; ++row)
    p.pixels.copy(out, row * width * 4, ((y + row) * p.width + x) * 4, ((y + row) * p.width + x + width) * 4);
  return out;
}

// Publishes frames at `fps` for `ms`, starting after `first`; the last generation.
export async function runProvider(provider, fps, ms, first = 1) {
  const end = Date.now() + ms;
  let g = first;
  const period = 1000 / fps;
  const start = Date.now();
  while (Date.now() < end) {
    provider.publish(g++);
    const due = start + (g - first) * period;
    await sleep(Math.max(0, due - Date.now()));
  }
  return g - 1;
}

export async function retired() {
  await waitFor('retirement', () => view.getNativeRetirementDiagnostics().pending === 0);
}
