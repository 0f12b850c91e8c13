// A host that ends with captures running (and a frame held) exits cleanly.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'teardown_child.mjs');

test('the environment ends with running captures without a fault', () => {
  for (const [how, status] of [['3', 3], ['natural', 0], ['0', 0]]) {
    const r = spawnSync(process.execPath, [child, how], { encoding: 'utf8', timeout: 60000 });
    assert.equal(r.status, status, `${how}: ${r.stderr}`);
    assert.match(r.stdout, /^frames \d+/);
    assert.equal(r.stderr, '');
  }
});
