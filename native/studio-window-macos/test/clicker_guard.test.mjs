// The key guard against watchdogs that misbehave: the plug-in is loaded from
// a folder of its own, beside a stand-in watchdog whose behaviour each test
// picks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { platform, outDir, tempDir, fresh, attachReceiver, mappingOf, waitFor, exists, isOwnedMapping, settle } from './clicker_support.mjs';

const home = path.join(tempDir, 'install');
fs.mkdirSync(path.join(home, 'native', 'qrb_studio_window'), { recursive: true });
for (const dir of ['lib', 'vendor']) if (fs.existsSync(path.join(outDir, dir))) fs.symlinkSync(path.join(outDir, dir), path.join(home, dir));
const pluginFile = path.join(home, 'native', 'qrb_studio_window', 'qrb_studio_window.node');
fs.copyFileSync(path.join(outDir, 'native', 'qrb_studio_window', 'qrb_studio_window.node'), pluginFile);
const modeFile = path.join(tempDir, 'watchdog-mode');
const linesFile = path.join(tempDir, 'watchdog-lines');
fs.writeFileSync(path.join(home, 'native', 'qrb_studio_window', 'qrb_clicker_key_watchdog'), `#!/bin/sh
mode=$(cat "${modeFile}")
case $mode in
  silent) cat >/dev/null ;;
  space) while IFS= read -r line; do printf 'OK \\n'; done ;;
  lower) while IFS= read -r line; do printf 'ok\\n'; done ;;
  long) IFS= read -r line; printf 'OKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOK'; cat >/dev/null ;;
  error) while IFS= read -r line; do printf 'ERROR\\n'; done ;;
  early) exit 0 ;;
  record) while IFS= read -r line; do printf '%s\\n' "$line" >>"${linesFile}"; printf 'OK\\n'; done ;;
  lingering) while IFS= read -r line; do printf 'OK\\n'; done; sleep 5 ;;
esac
`, { mode: 0o755 });
const studio = createRequire(import.meta.url)(pluginFile);

function startWith(mode, spec = {}) {
  fs.writeFileSync(modeFile, mode);
  fresh();
  const ids = attachReceiver(spec);
  const receiver = studio.clickerHidDevices()[0];
  const events = [];
  try {
    studio.clickerHidStart(receiver, (e) => events.push({ ...e }));
    return { ids, events, error: null, receiver };
  } catch (e) {
    return { ids, events, error: e.code, receiver };
  }
}

test('a watchdog that does not answer "OK" makes capture fail before any key is remapped', async () => {
  for (const mode of ['silent', 'space', 'lower', 'long', 'error', 'early']) {
    const began = Date.now();
    const c = startWith(mode);
    assert.equal(c.error, 'CLICKER_KEY_BLOCK_FAILED', mode);
    if (mode === 'silent') assert.ok(Date.now() - began >= 1900, 'the reply deadline is waited out');
    const s = studio.clickerHidStatus();
    assert.equal(s.active, false, mode);
    assert.equal(s.watchdogPid, 0, mode);
    for (const i of Object.values(c.ids)) assert.equal(mappingOf(i.serviceId), null, `${mode}: no mapping changed`);
  }
});

test('hot-plugged interfaces are registered in a new line with the full target and only the new leases', async () => {
  fs.rmSync(linesFile, { force: true });
  fs.writeFileSync(modeFile, 'record');
  fresh();
  const receiver = { vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB', serial: 'SN-1' };
  const first = platform.attachHidDevice({ ...receiver, elements: [{ type: 2, usagePage: 7, usage: 0x4b }] });
  const events = [];
  studio.clickerHidStart(studio.clickerHidDevices()[0], (e) => events.push(e));
  const pid = studio.clickerHidStatus().watchdogPid;
  const second = platform.attachHidDevice({ ...receiver, primaryUsagePage: 0x0c });
  await waitFor('the hot-plug', () => events.some((e) => e.type === 'device' && e.connectedCount === 2));
  assert.equal(studio.clickerHidStatus().watchdogPid, pid, 'the same watchdog');
  const lines = fs.readFileSync(linesFile, 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, 2);
  const target = { vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB', serial: 'SN-1', uniqueId: '' };
  for (const l of lines) assert.deepEqual(l.target, target);
  assert.deepEqual(lines.map((l) => l.leases.map((e) => e.id)), [[first.serviceId], [second.serviceId]]);
  assert.deepEqual(lines[0].leases[0].previous, []);
  assert.ok(isOwnedMapping(lines[1].leases[0].owned) && lines[1].leases[0].owned.length === 1275);
  assert.ok(lines[0].leases[0].owned.length === 1275, 'the keyboard element lies inside the standard range');
  assert.ok(isOwnedMapping(mappingOf(second.serviceId)));
  studio.clickerHidStop();
});

// The lingering watchdog outlives the guard's wait of 600 sleeps of 1 ms by
// far, also on a loaded machine, where each of those sleeps takes longer.
test('a watchdog that lingers after its input ends is reaped later, not left a zombie', async () => {
  const c = startWith('lingering');
  assert.equal(c.error, null);
  const pid = studio.clickerHidStatus().watchdogPid;
  assert.ok(pid > 0);
  studio.clickerHidStop();
  assert.equal(studio.clickerHidStatus().watchdogPid, 0);
  assert.ok(exists(pid), 'still running after the guard gave up waiting');
  await waitFor('the lingering watchdog to be reaped', () => !exists(pid), 15000);
  await settle();
});
