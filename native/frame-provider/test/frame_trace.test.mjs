// The frame trace as an outside collector sees it: real child processes
// with both probe plug-ins loaded write their per-process record file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { tempDir } from '../../../scripts/test-support/fixtures.mjs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodeRecordFile, writeControl, RECORD_FILE_SIZE, RECORD_CAPACITY } from './trace_decoder.mjs';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'trace_child.mjs');
const ALL = 0xffffffffffffffffn;
const isRoot = process.getuid?.() === 0;

function traceDir() {
  return tempDir('qrb-trace');
}

function runChild(dir, mode, arg) {
  const args = [child, mode];
  if (arg) args.push(arg);
  const out = execFileSync(process.execPath, args, { env: { ...process.env, QRB_FRAME_TRACE_DIR: dir } });
  return JSON.parse(out.toString().trim().split('\n').pop());
}

test('two plug-ins of one process write one record file of the fixed size and layout', () => {
  const dir = traceDir();
  writeControl(dir, 0n, ALL);
  const run = runChild(dir, 'interleave');
  assert.deepEqual(run.enabled, [true, true]);
  const file = path.join(dir, `${run.pid}.bin`);
  const stat = fs.statSync(file);
  assert.equal(stat.size, RECORD_FILE_SIZE);
  assert.equal(stat.mode & 0o777, 0o600);
  assert.deepEqual(fs.readdirSync(dir).sort(), [`${run.pid}.bin`, 'control']);

  const trace = decodeRecordFile(file);
  assert.equal(trace.count, 6n);
  assert.ok(trace.headerReservedZero);
  assert.ok(trace.unusedZero);
  const start = BigInt(run.startNs);
  const end = BigInt(run.endNs);
  let previous = 0n;
  trace.records.forEach((r, i) => {
    const v = BigInt(i);
    assert.deepEqual([r.code, r.a, r.b, r.c, r.d, r.e], [i % 2 ? 21n : 20n, v, 100n + v, 200n + v, 300n + v, 400n + v]);
    assert.equal(r.threadId, BigInt(run.threadId));
    assert.ok(r.timeNs >= start && r.timeNs <= end, 'trace time is Mach time in nanoseconds');
    assert.ok(r.timeNs >= previous);
    previous = r.timeNs;
  });
  fs.rmSync(dir, { recursive: true });
});

test('the collector window decides which events are recorded', () => {
  const dir = traceDir();
  writeControl(dir, 0n, ALL);
  const run = runChild(dir, 'window');
  const trace = decodeRecordFile(path.join(dir, `${run.pid}.bin`));
  assert.equal(trace.count, 4n);
  assert.deepEqual(trace.records.map((r) => r.a), [0n, 1n, 2n, 5n]);

  writeControl(dir, 5000n, 5000n);
  const empty = runChild(dir, 'interleave');
  assert.deepEqual(empty.enabled, [true, true]);
  const none = decodeRecordFile(path.join(dir, `${empty.pid}.bin`));
  assert.equal(none.count, 0n);
  assert.equal(none.size, RECORD_FILE_SIZE);
  fs.rmSync(dir, { recursive: true });
});

test('a full record file drops further events and only counts them', () => {
  const dir = traceDir();
  writeControl(dir, 0n, ALL);
  const run = runChild(dir, 'overflow');
  assert.equal(run.sameExceptCount, true);
  const trace = decodeRecordFile(path.join(dir, `${run.pid}.bin`));
  assert.equal(trace.count, BigInt(RECORD_CAPACITY + 1));
  assert.equal(trace.records.length, RECORD_CAPACITY);
  assert.equal(trace.records.at(-1).a, BigInt(RECORD_CAPACITY - 1));
  assert.equal(trace.records.at(-1).code, 61n);
  fs.rmSync(dir, { recursive: true });
});

test('nothing is written without the control file', () => {
  const dir = traceDir();
  const run = runChild(dir, 'plain');
  assert.deepEqual(run.enabled, [false, false]);
  assert.deepEqual(fs.readdirSync(dir), []);
  fs.rmSync(dir, { recursive: true });
});

test('the record file is never opened through a symbolic link', () => {
  const dir = traceDir();
  writeControl(dir, 0n, ALL);
  const target = path.join(dir, 'target');
  fs.writeFileSync(target, 'keep');
  const run = runChild(dir, 'symlink', target);
  assert.deepEqual(run.enabled, [false, false]);
  assert.equal(fs.readFileSync(target, 'utf8'), 'keep');
  fs.rmSync(dir, { recursive: true });
});

test('the record file is made only in our own directory and never taken from another user',
  { skip: !isRoot && 'needs root to make files of another user' }, () => {
    const foreignDir = traceDir();
    writeControl(foreignDir, 0n, ALL);
    fs.chownSync(foreignDir, 65534, 65534);
    const inForeign = runChild(foreignDir, 'plain');
    assert.deepEqual(inForeign.enabled, [false, false]);
    assert.deepEqual(fs.readdirSync(foreignDir), ['control']);
    fs.rmSync(foreignDir, { recursive: true });

    const dir = traceDir();
    writeControl(dir, 0n, ALL);
    const planted = runChild(dir, 'foreign-file');
    assert.deepEqual(planted.enabled, [false, false]);
    assert.equal(fs.statSync(path.join(dir, `${planted.pid}.bin`)).size, 0);
    fs.rmSync(dir, { recursive: true });
  });
