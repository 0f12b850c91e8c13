// Shared helpers of the output view plug-in's tests: the plug-in, the
// platform layer's window server controls, and pictures read off a display.
import { setTimeout as sleep } from 'node:timers/promises';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const view = loadNative('zt_qov_output_view');
export const platform = loadTestNative('qrb_platform_testing');
export const probe = loadTestNative('output_view_probe');
export const reader = loadTestNative('compositor_probe');
export { sleep };

// A built-in display of 800 x 600 points with one window covering it; the
// window's content view handle is what the host would pass.
export function freshDesk({ width = 800, height = 600 } = {}) {
  platform.resetWindowServer();
  const builtin = platform.addDisplay({ builtin: true, width, height });
  const win = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width, height }, title: 'Studio' });
  return { builtin, content: win.contentView };
}

// Colour [r, g, b] of the display pixel at (x, y), y from the top.
export function pixelAt(picture, x, y) {
  const i = (y * picture.width + x) * 4;
  return [picture.pixels[i + 2], picture.pixels[i + 1], picture.pixels[i]];
}

// Polls `check` until it returns a truthy value, or fails after `ms`.
export async function waitFor(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// Two shown surfaces of one parent: A red (below), B blue (above it).
export function twoSurfaces(names = ['A', 'B']) {
  const desk = freshDesk();
  const handles = names.map((id, i) => {
    view.upsertNativeSurface(id, desk.content, { x: 100, y: 100, width: 200, height: 100 });
    view.setKeyedNativeSurfaceVisible(id, true);
    const h = platform.subviewHandle(desk.content, -1);
    platform.setViewBackground(h, i === 0 ? [1, 0, 0, 1] : [0, 0, 1, 1]);
    return h;
  });
  return { ...desk, handles };
}

// Moves the dispatch clock on by `ms` and waits until every main-queue
// block due by then has run. (Blocks queued after an advance are due that
// much earlier, so only the end state of each step is checked here.)
export async function advanceDispatchClock(ms) {
  platform.advanceDispatchTimerClock(ms);
  await waitFor('due main-queue blocks', () => platform.dueMainQueueBlocks() === 0);
}

// A PNG made by the ffmpeg tool from a lavfi source description.
export function makePng(source, extra = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-png-'));
  try {
    const file = path.join(dir, 'picture.png');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', source, ...extra, '-frames:v', '1', file]);
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A PNG of exact RGBA pixels (rows top first), encoded by the ffmpeg tool.
export function pngFromRgba(width, height, rgba) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-png-'));
  try {
    const file = path.join(dir, 'picture.png');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${width}x${height}`,
      '-i', 'pipe:0', '-frames:v', '1', '-pix_fmt', 'rgba', file], { input: rgba });
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// An RGBA picture whose top `split` rows are `top` and the rest `bottom`.
export function twoBands(width, height, split, top, bottom) {
  const b = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) b.set(y < split ? top : bottom, (y * width + x) * 4);
  return b;
}

// A Buffer holding a pointer value, as a host handle does.
export function pointerBuffer(value, length = 8) {
  const b = Buffer.alloc(length);
  if (length >= 8) b.writeBigUInt64LE(BigInt(value));
  return b;
}
