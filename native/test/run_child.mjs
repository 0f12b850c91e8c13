// Runs a script of this folder in a Node.js process of its own, so that a
// crash shows as the process's end and not as the test runner's.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// Answers {pid, status, signal, stdout, stderr} once the process has ended.
export function runChild(script, args, runtimeDir) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [path.join(here, script), ...args], {
      env: { ...process.env, QRB_RUNTIME_DIR: runtimeDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '', stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    proc.once('error', reject);
    proc.once('close', (status, signal) => resolve({ pid: proc.pid, status, signal, stdout, stderr }));
  });
}

// Asserts that the process ended by itself with status 0.
export function assertEndedWell(r) {
  assert.equal(r.signal, null, `ended by ${r.signal}: ${r.stderr.slice(-4000)}`);
  assert.equal(r.status, 0, r.stderr.slice(-4000));
}

// The JSON value of the last line the process printed.
export function lastJson(r) {
  assertEndedWell(r);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// Runs `fn(dir)` with a runtime directory of its own, removed afterwards.
export async function withRuntimeDir(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrb-native-test-'));
  try {
    return await fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
