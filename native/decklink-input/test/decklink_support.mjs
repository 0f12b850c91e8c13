// The capture-card plug-in with the simulated cards of the platform layer,
// and pictures made with the ffmpeg tool.
import { readFileSync } from 'node:fs';
import { ffmpeg, ffmpegClip } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const cards = loadNative('qrb_decklink_input');
export const platform = loadTestNative('qrb_platform_testing');

export const code = (s) => ((s.charCodeAt(0) << 24) | (s.charCodeAt(1) << 16) | (s.charCodeAt(2) << 8) | s.charCodeAt(3)) >>> 0;

// A fresh set of simulated devices; returns their indices.
export function devices(...specs) {
  platform.decklinkReset();
  return specs.map((spec) => platform.decklinkAddDevice(spec));
}

// One frame of ffmpeg's test pattern at width x height in pixel format `format`.
export function pattern(width, height, format, source = 'testsrc2') {
  return readFileSync(ffmpegClip(['-f', 'lavfi', '-i', `${source}=size=${width}x${height}:rate=1`,
    '-frames:v', '1', '-pix_fmt', format, '-f', 'rawvideo'], '.raw'));
}

// The same raw frame converted by the ffmpeg tool from one pixel format to another.
export function convert(bytes, width, height, from, to) {
  return ffmpeg(['-f', 'rawvideo', '-pix_fmt', from, '-s', `${width}x${height}`,
    '-i', '-', '-pix_fmt', to, '-f', 'rawvideo', '-'], { input: bytes });
}

// A '2vuy' frame of one flat colour (Y, Cb, Cr) with `pad` bytes after each row.
export function flatFrame(width, height, [y, cb, cr], pad = 0) {
  const rowBytes = 2 * width + pad;
  const bytes = Buffer.alloc(rowBytes * height, 0xee);
  for (let r = 0; r < height; r++) {
    for (let j = 0; j < width / 2; j++) bytes.set([cb, y, cr, y], r * rowBytes + 4 * j);
  }
  return { width, height, rowBytes, bytes };
}

export const black = [16, 128, 128];

// Sends frames and packets (what the input enabled) to device `index` and waits until the driver has delivered them.
export function send(index, ...arrivals) {
  for (const arrival of arrivals) platform.decklinkDeliver(index, arrival);
  if (!platform.decklinkWaitDelivered(10)) throw new Error('the driver did not deliver');
}
