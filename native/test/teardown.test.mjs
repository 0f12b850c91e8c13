// Environments that end while a plug-in's work is pending: a worker_threads
// Worker terminated mid-stop or mid-read, and a process that exits. Nothing
// may crash, and nothing the work made (surfaces, pixel buffers, taps,
// aggregate devices, IO callbacks) may stay alive afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { scenarios } from './teardown_scenarios.mjs';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'teardown_child.mjs');

function run(args, runtimeDir) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [child, ...args], {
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

function lastLine(r) {
  assert.equal(r.signal, null, `ended by ${r.signal}: ${r.stderr.slice(-4000)}`);
  assert.equal(r.status, 0, r.stderr.slice(-4000));
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

for (const name of Object.keys(scenarios)) {
  test(`${name}: a worker terminated with the work pending leaves nothing alive`, async () => {
    const runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrb-teardown-'));
    try {
      const { before, during, after } = lastLine(await run([name, 'worker'], runtimeDir));
      assert.ok(Object.keys(before).some((k) => during[k] > before[k]), `the work made nothing: ${JSON.stringify(during)}`);
      assert.deepEqual(after, before);
    } finally {
      fs.rmSync(runtimeDir, { recursive: true, force: true });
    }
  });

  test(`${name}: a process that exits with the work pending leaves no tap or device`, async () => {
    const runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrb-teardown-'));
    try {
      const r = await run([name, 'exit'], runtimeDir);
      assert.equal(r.signal, null, `ended by ${r.signal}: ${r.stderr.slice(-4000)}`);
      assert.equal(r.status, 0, r.stderr.slice(-4000));
      assert.deepEqual(lastLine(await run(['left', String(r.pid)], runtimeDir)), { taps: 0, aggregateDevices: 0 });
    } finally {
      fs.rmSync(runtimeDir, { recursive: true, force: true });
    }
  });
}
