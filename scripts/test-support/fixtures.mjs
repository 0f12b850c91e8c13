// What the Node tests share: temporary and runtime directories, waiting for a
// condition, and media made by the ffmpeg tool (clips cached for the run by
// their arguments, so that the many test files of one run make each once).
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

export function removeDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
}

// A fresh directory under the system's temporary one, removed with
// everything in it when the process exits.
export function tempDir(prefix = 'qrb-test') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}-`));
  process.on('exit', () => removeDir(dir));
  return dir;
}

// Runs fn(dir) with a fresh directory and removes it afterwards; fn's result.
export function withTempDirSync(prefix, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}-`));
  try {
    return fn(dir);
  } finally {
    removeDir(dir);
  }
}

// The same for an async fn.
export async function withTempDir(prefix, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}-`));
  try {
    return await fn(dir);
  } finally {
    removeDir(dir);
  }
}

// A runtime directory of this process's own (QRB_RUNTIME_DIR, where the
// platform keeps the stores real separate processes share), inside a
// temporary directory removed at exit. Set before the plug-ins load.
export function ownRuntimeDir(prefix) {
  const base = tempDir(prefix);
  const runtimeDir = path.join(base, 'runtime');
  fs.mkdirSync(runtimeDir, { mode: 0o700 });
  process.env.QRB_RUNTIME_DIR = runtimeDir;
  return { tempDir: base, runtimeDir };
}

// Polls check() (it may be async) until it gives a truthy value, which it
// returns; fails after `ms` naming `what` (a text, or a function giving one).
export async function waitFor(what, check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(5);
  }
}

// The environment for the ffmpeg tool: a sanitizer runtime preloaded for our
// own programs is kept away from it.
const toolEnv = Object.fromEntries(Object.entries(process.env).filter(([name]) => name !== 'LD_PRELOAD'));

// Runs the ffmpeg tool quietly with `args`; its standard output. Throws with
// its error output when it fails. `options` go to spawnSync ({ input }).
export function ffmpeg(args, options = {}) {
  const result = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args],
    { maxBuffer: 1 << 28, env: toolEnv, ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`ffmpeg ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

let cacheDir;
// QRB_TEST_CACHE when the run gives one (./run test does), else one for this process.
function clipCacheDir() {
  if (!cacheDir) {
    cacheDir = process.env.QRB_TEST_CACHE || tempDir('qrb-clips');
    fs.mkdirSync(cacheDir, { recursive: true, mode: 0o700 });
  }
  return cacheDir;
}

// A file made by ffmpeg from `args` (all but the output file) with the
// extension `ext` ('.png'), shared by every test of the run that asks for
// the same arguments; its path. It is written under a private name and
// renamed into place, so no process sees half of it. Treat it as read-only.
export function ffmpegClip(args, ext) {
  const hash = createHash('sha256').update(JSON.stringify([ext, ...args])).digest('hex').slice(0, 20);
  const file = path.join(clipCacheDir(), hash + ext);
  if (!fs.existsSync(file)) {
    const part = path.join(clipCacheDir(), `${hash}.part${process.pid}${ext}`);
    ffmpeg([...args, part]);
    fs.renameSync(part, file);
  }
  return file;
}
