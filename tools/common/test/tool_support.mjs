// Helpers for the tools' tests: running the built programs, scratch folders,
// and reading back the PNG files they write.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { ffmpeg as sharedFfmpeg, tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { outDir } from '../../../scripts/test-support/native.mjs';

export function toolPath(name) {
  return path.join(outDir, 'bin', name);
}

// Runs a built tool to completion: { status, stdout, stderr }.
export function runTool(name, args, options = {}) {
  const result = spawnSync(toolPath(name), args, { encoding: 'utf8', timeout: 60_000, ...options });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The same without blocking, so that independent runs can overlap.
export function runToolAsync(name, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(toolPath(name), args, options);
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (text) => { stdout += text; });
    child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

// A fresh folder removed when the process exits. Readable by everyone, so that
// a tool run under another user can still read the fixtures in it.
export function scratchFolder(prefix) {
  const dir = tempDir(prefix);
  fs.chmodSync(dir, 0o755);
  return dir;
}

// The environment for the fixture makers: a sanitizer runtime preloaded for
// our own programs is kept away from them.
const fixtureEnv = Object.fromEntries(Object.entries(process.env).filter(([name]) => name !== 'LD_PRELOAD'));

export function run(command, args, input) {
  const result = spawnSync(command, args, { input, maxBuffer: 1 << 28, env: fixtureEnv });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

export function ffmpeg(args, input) {
  return sharedFfmpeg(args, { input });
}

// Width and height from a PNG's header; throws when the file is no PNG.
export function pngSize(file) {
  const bytes = fs.readFileSync(file);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature) || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error(`${file} is not a PNG`);
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The pixels of an 8-bit, non-interlaced PNG (grey, RGB, with or without
// alpha) as RGBA, with a pixel reader.
export function rgbaImage(file) {
  const bytes = fs.readFileSync(file);
  const { width, height } = pngSize(file);
  const [depth, colourType, , , interlace] = bytes.subarray(24, 29);
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colourType];
  if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unsupported PNG layout in ${file}`);
  const chunks = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return {
    width,
    height,
    channels,
    at(x, y) {
      const i = Math.floor(y) * stride + Math.floor(x) * channels;
      const v = [...pixels.subarray(i, i + channels)];
      if (channels <= 2) return [v[0], v[0], v[0], channels === 2 ? v[1] : 255];
      return channels === 3 ? [...v, 255] : v;
    },
  };
}

// True when two colours differ by at most tolerance in every channel.
export function near(actual, expected, tolerance = 40) {
  return expected.every((value, i) => Math.abs(actual[i] - value) <= tolerance);
}

// Root ignores folder permissions, so as root the read-only tests run the tool
// as "nobody".
const readOnlyRunOptions = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : {};

// Why a tool cannot be run for the read-only tests (a build folder that
// "nobody" cannot enter), or false when it can.
export function readOnlyTestsUnavailable(name) {
  const result = spawnSync(toolPath(name), [], { ...readOnlyRunOptions, encoding: 'utf8' });
  if (result.error || !/_ARGUMENTS_INVALID\n$/.test(result.stderr)) {
    return `${name} cannot be run as another user here: ${result.error?.code ?? result.stderr}`;
  }
  return false;
}

// Runs fn with the tool's output folder made read-only for the user the tool
// runs as, which fn passes on as the run options it is given.
export async function withReadOnlyFolder(dir, fn) {
  fs.chmodSync(dir, 0o555);
  try {
    return await fn(readOnlyRunOptions);
  } finally {
    fs.chmodSync(dir, 0o755);
  }
}

// The mean difference of two images' RGB channels (0 to 255, alpha ignored);
// they must have the same size.
export function meanDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  }
  let total = 0;
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      const p = a.at(x, y);
      const q = b.at(x, y);
      total += Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]);
    }
  }
  return total / (a.width * a.height * 3);
}

// Whether any pixel is far from white.
export function hasInk(image) {
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      if (!near(image.at(x, y), [255, 255, 255, 255], 60)) return true;
    }
  }
  return false;
}

// Real-world files that show faults, kept beside the project in
// shared/repro/tools/ (not in git). A checkout or a work tree below it finds them.
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const reproDir = [path.join(repoRoot, '..', 'shared', 'repro', 'tools'), path.join(repoRoot, '..', '..', 'shared', 'repro', 'tools')]
  .find((dir) => fs.existsSync(dir));

export function reproFile(name) {
  const file = reproDir && path.join(reproDir, name);
  return file && fs.existsSync(file) ? file : null;
}

// The skip message for a test that needs the repro file name, or false.
export function reproSkip(name) {
  return reproFile(name) ? false : `${name} is not in shared/repro/tools/ beside the project`;
}
