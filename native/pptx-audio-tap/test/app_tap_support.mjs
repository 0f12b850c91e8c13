// What the application-tap plug-ins' tests share: both builds loaded into
// this process, the platform's controls (audio server, applications, window
// list, posted events, accessibility), and helpers for windows and PNGs.
import fs from 'node:fs';
import path from 'node:path';

import { ffmpeg } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, platform, tempDir } from '../../audio-capture/test/audio_support.mjs';

export { platform, tempDir };
export const presentation = loadNative('zt_pptx_audio_tap');
export const stream = loadNative('zt_stream_air_audio_tap');
export const builds = [
  { name: 'presentation', tap: presentation },
  { name: 'stream', tap: stream },
];

export const vendor = 'com.qrbstudio';
export const BAD_OBJECT = 560947818;

// Made-up process ids for the audio server and the window list, clear of
// real processes.
let nextPid = 3_000_000;
export function fakePid() {
  return nextPid++;
}

// A process with an audio process object playing a tone; its object id.
export function audioProcess(pid, bundleId = '') {
  return platform.audioAddProcess({ pid, bundleId, signal: { kind: 'tone', frequency: 440, amplitude: 0.25 } });
}

// A window of another application; its number.
export function appWindow(spec) {
  return platform.addAppWindow({ width: 800, height: 600, ...spec });
}

// BGRA pixels of a test picture: four quadrants of different colours and a
// diagonal ramp, so a scaled, shifted or swapped picture shows.
export function testPicture(width, height) {
  const px = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      const left = x < width / 2, top = y < height / 2;
      px[i] = left ? 200 : 20;              // blue
      px[i + 1] = top ? 180 : 60;           // green
      px[i + 2] = (x + y) % 256;            // red
      px[i + 3] = 255;
    }
  return px;
}

// The pixels of a PNG file as BGRA, decoded by the ffmpeg tool.
export function decodePng(png, name) {
  const file = path.join(tempDir, name);
  fs.writeFileSync(file, png);
  return ffmpeg(['-i', file, '-f', 'rawvideo', '-pix_fmt', 'bgra', '-']);
}

// Clears what one test left in the simulated system.
export function resetSystem() {
  for (const { tap } of builds) {
    tap.releaseAll();
    tap.endControlOverlay();
  }
  platform.audioClearFailures();
  platform.resetStudioSystem();
  platform.windowControlReset();
  platform.captureReset();
}
