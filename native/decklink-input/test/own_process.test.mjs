// In processes of their own: without the DeckLink API installed the plug-in
// still loads, lists nothing and refuses to start (the API is looked up once
// per process); a host that exits with an input open.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import test from 'node:test';

const child = `
  import { cards, devices, platform } from ${JSON.stringify(new URL('./decklink_support.mjs', import.meta.url).href)};
  platform.setPrivateFunctionAvailable('CreateDeckLinkIteratorInstance_0004', false);
  devices({ persistentId: 1 });
  let message = 'started';
  try { cards.start('decklink:1'); } catch (e) { message = e.message; }
  // Installed later: still not seen until the process restarts.
  platform.setPrivateFunctionAvailable('CreateDeckLinkIteratorInstance_0004', true);
  console.log(JSON.stringify({ listed: cards.list(), message }));
  process.exit(0);
`;

test('no API: an empty list and "Устройство DeckLink недоступно (0x80000008)"', () => {
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', child], { encoding: 'utf8', env: process.env });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout), { listed: [], message: 'Устройство DeckLink недоступно (0x80000008)' });
});

test('a host that exits with an input open and frames arriving stops it cleanly', () => {
  const source = `
    import { cards, devices, flatFrame, platform } from ${JSON.stringify(new URL('./decklink_support.mjs', import.meta.url).href)};
    const [index] = devices({ persistentId: 3 });
    cards.start('decklink:3');
    for (let i = 0; i < 50; i++) platform.decklinkDeliver(index, { video: { ...flatFrame(64, 16, [60, 128, 128]), durationUs: 20000 } });
    process.exit(0);
  `;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', source], { encoding: 'utf8', env: process.env });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.signal, null);
});
