// What the audio capture plug-ins' tests share: a runtime directory of their
// own (so the shared audio-server store holds only this file's objects), the
// platform's audio-server controls, WAV fixtures made with ffmpeg, real
// processes to capture, and polling helpers.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { ffmpeg, ownRuntimeDir, waitFor } from '../../../scripts/test-support/fixtures.mjs';

export const { tempDir } = ownRuntimeDir('qrb-audio-test');

const { loadNative, loadTestNative, outDir } = await import('../../../scripts/test-support/native.mjs');
export { loadNative, outDir };
export const platform = loadTestNative('qrb_platform_testing');

// A four-character code as the audio server's 32-bit status.
export function fourCC(text) {
  return [...text].reduce((n, c) => n * 256 + c.charCodeAt(0), 0) | 0;
}

// A stereo 16-bit WAV made by ffmpeg: a tone on the left, a click every
// 0.1 s on the right.
export function makeToneAndClickWav(name, seconds = 0.25, frequency = 440) {
  const file = path.join(tempDir, name);
  ffmpeg([
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=48000:duration=${seconds}`,
    '-f', 'lavfi', '-i', `aevalsrc=if(lt(mod(n\\,4800)\\,48)\\,0.8\\,0):s=48000:d=${seconds}`,
    '-filter_complex', '[0][1]amerge=inputs=2', '-c:a', 'pcm_s16le', file,
  ]);
  return file;
}

// A 32-bit float stereo WAV of the given left/right values (ffmpeg cannot
// write non-finite samples, which the float capture must survive).
export function writeFloatWav(name, frames) {
  const data = Buffer.alloc(frames.length * 8);
  frames.forEach(([l, r], i) => {
    data.writeFloatLE(l, 8 * i);
    data.writeFloatLE(r, 8 * i + 4);
  });
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(48000, 24);
  header.writeUInt32LE(48000 * 8, 28);
  header.writeUInt16LE(8, 32);
  header.writeUInt16LE(32, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  const file = path.join(tempDir, name);
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

// Stereo frames [left, right] of a 16-bit PCM WAV, as floats.
export function readWav16(file) {
  const bytes = fs.readFileSync(file);
  let pos = 12;
  while (pos + 8 <= bytes.length) {
    const id = bytes.toString('ascii', pos, pos + 4);
    const size = bytes.readUInt32LE(pos + 4);
    if (id === 'data') {
      const frames = [];
      for (let i = pos + 8; i + 4 <= pos + 8 + size; i += 4)
        frames.push([bytes.readInt16LE(i) / 32768, bytes.readInt16LE(i + 2) / 32768]);
      return frames;
    }
    pos += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

const children = new Set();
process.on('exit', () => { for (const pid of children) try { process.kill(pid, 'SIGKILL'); } catch {} });

// A real child process of this one.
export function spawnChild(command = 'sleep', args = ['60']) {
  const child = spawn(command, args, { stdio: 'ignore' });
  children.add(child.pid);
  return child;
}

// A real process outside this process's tree: started through a shell that
// exits at once, so it is adopted away from us.
export function spawnOrphan(program = 'sleep', args = ['60']) {
  const quoted = [program, ...args].map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const pid = Number(execFileSync('sh', ['-c', `${quoted} >/dev/null 2>&1 </dev/null & echo $!`]).toString().trim());
  children.add(pid);
  return pid;
}

export function killProcess(pid) {
  try { process.kill(pid, 'SIGKILL'); } catch {}
  children.delete(pid);
}

// A fake application bundle whose executable is a copy of sleep.
export function makeAppBundle(name, bundleId) {
  const app = path.join(tempDir, `${name}.app`);
  fs.mkdirSync(path.join(app, 'Contents', 'MacOS'), { recursive: true });
  fs.writeFileSync(path.join(app, 'Contents', 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>${bundleId}</string>
<key>CFBundleName</key><string>${name}</string>
</dict></plist>
`);
  const executable = path.join(app, 'Contents', 'MacOS', name.replace(/ /g, ''));
  fs.copyFileSync(execFileSync('sh', ['-c', 'command -v sleep']).toString().trim(), executable);
  fs.chmodSync(executable, 0o755);
  return executable;
}

// Polls until fn() answers something truthy; fails after `tries` polls'
// worth of time (a poll at most every 5 ms, time allowed for a busy machine).
export function until(fn, what, tries = 2000) {
  return waitFor(what, fn, tries * 10);
}

// Reads PCM until `frames` frames arrived, checking each chunk starts where
// the last one ended. Returns interleaved stereo floats.
export async function readFrames(read, frames) {
  const out = [];
  let expected = 0;
  while (out.length < 2 * frames) {
    const chunk = read();
    if (chunk.frames === 0) { await delay(5); continue; }
    if (chunk.position !== expected) throw new Error(`chunk at ${chunk.position}, expected ${expected}`);
    const samples = new Float32Array(chunk.pcmFloat32.buffer, chunk.pcmFloat32.byteOffset, chunk.frames * 2);
    out.push(...samples);
    expected += chunk.frames;
  }
  return out.slice(0, 2 * frames);
}

export function errorWith(code, message) {
  return (e) => {
    if (code !== undefined && e.code !== code) return false;
    if (message !== undefined && e.message !== message) return false;
    return true;
  };
}
