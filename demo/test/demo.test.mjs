// The example host run as a user runs it: a real process over the built
// plug-ins, with media made by the ffmpeg tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../main.mjs');

function runDemo(args, timeout = 180000) {
  return spawnSync(process.execPath, [main, ...args], { encoding: 'utf8', timeout });
}

test('bad options and inputs give one clear message and exit status 2', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-bad-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const text = path.join(dir, 'notes.mp4');
  writeFileSync(text, 'this is not a video\n'.repeat(100));
  const cases = [
    [['--input', path.join(dir, 'missing.mp4')], /--input .*missing\.mp4: no such file/],
    [['--input', text], /--input .*notes\.mp4: not a media file ffmpeg can decode/],
    [["--input", dir], /--input .*: not a regular file/],
    [['--out', path.join(text, 'inside')], /--out .*inside: cannot write there/],
    [['--seconds', 'ten'], /--seconds must be a number from 1 to 3600, not "ten"/],
    [['--seconds'], /--seconds needs a value/],
    [['--loop'], /unknown option --loop/],
  ];
  for (const [args, message] of cases) {
    const r = runDemo([...args, ...(args.includes('--out') ? [] : ['--out', path.join(dir, 'out')])]);
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, new RegExp(`^demo: ${message.source}`), args.join(' '));
    assert.equal(r.stderr.trim().split('\n').length <= 2, true, `a short message, not a trace: ${r.stderr}`);
  }
});
