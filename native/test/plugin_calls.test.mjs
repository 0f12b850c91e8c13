// Every plug-in's exports and handed-out objects called with bad arguments,
// repeatedly and out of order, on the main thread and in a worker_threads
// Worker (call_walker.mjs, with the fixture table of plugin_fixtures.mjs).
// Each walk runs in a process of its own with its own runtime directory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { outDir } from '../../scripts/test-support/native.mjs';
import { fixtures } from './plugin_fixtures.mjs';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'walk_child.mjs');

function walk(name, mode) {
  const runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrb-walk-'));
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [child, name, ...(mode ? [mode] : [])], {
      env: { ...process.env, QRB_RUNTIME_DIR: runtimeDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '', stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    proc.once('error', reject);
    proc.once('close', (status, signal) => {
      fs.rmSync(runtimeDir, { recursive: true, force: true });
      resolve({ status, signal, stdout, stderr });
    });
  });
}

test('the fixture table lists every built plug-in', () => {
  const built = fs.readdirSync(path.join(outDir, 'native')).sort();
  assert.deepEqual(fixtures.map((f) => f.name).sort(), built);
  assert.equal(built.length, 14);
});

let totalCalls = 0;
for (const { name } of fixtures) {
  for (const mode of [undefined, 'worker']) {
    test(`${name}: bad, repeated and out-of-order calls${mode ? ', in a worker first' : ''}`, async (t) => {
      const r = await walk(name, mode);
      assert.equal(r.signal, null, `ended by ${r.signal}: ${r.stderr.slice(-4000)}`);
      assert.equal(r.status, 0, r.stderr.slice(-4000));
      const result = JSON.parse(r.stdout.trim().split('\n').pop());
      assert.deepEqual(result.failures, []);
      assert.ok(result.calls > 40, `${result.calls} calls`);
      totalCalls += result.calls;
      t.diagnostic(`${result.calls} calls`);
    });
  }
}

test('calls made by the walks', (t) => {
  t.diagnostic(`${totalCalls} calls in all`);
  assert.ok(totalCalls > 0);
});
