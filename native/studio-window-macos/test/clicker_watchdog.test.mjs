import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import {
  platform, fresh, attachReceiver, attachBuiltIn, mappingOf, service, runWatchdog, waitFor, isOwnedMapping, entry,
  SUBREAPER, outDir,
} from './clicker_support.mjs';

const TARGET = { vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB', serial: 'SN-1', uniqueId: '' };
const OWNED = [entry(7, 0x4b), entry(7, 0x4e), entry(0x0c, 0xe9)];
const PREVIOUS = [entry(7, 0x39, 0xe0)];

function line(leases, target = TARGET) {
  return `${JSON.stringify({ target, leases })}\n`;
}
function lease(id, previous = PREVIOUS, owned = OWNED) {
  return { id, previous, owned };
}
// A receiver whose services carry our owned mapping, as during capture.
function leased() {
  fresh();
  const ids = attachReceiver();
  for (const i of Object.values(ids)) platform.setServiceMapping(i.serviceId, JSON.stringify(OWNED));
  return ids;
}

test('registration replies, restore on end of input, exit statuses', async () => {
  const cases = [
    ['no input', () => '', [], OWNED],
    ['not JSON', () => 'hello\n', ['ERROR'], OWNED],
    ['no target', () => `${JSON.stringify({ leases: [] })}\n`, ['ERROR'], OWNED],
    ['no leases', () => line([]), ['OK'], OWNED],
    ['one lease', (k) => line([lease(k)]), ['OK'], PREVIOUS],
    ['a last line without line feed', (k) => line([lease(k)]).trimEnd(), ['OK'], PREVIOUS],
    ['an id no service carries', () => line([lease('123456789')]), ['ERROR'], OWNED],
    ['a service of another receiver', (k) => line([lease(k)], { ...TARGET, locationId: 1 }), ['ERROR'], OWNED],
    ['a target without identity', (k) => line([lease(k)], { ...TARGET, locationId: 0, serial: '' }), ['ERROR'], OWNED],
    ['the same id twice: the first stays', (k) => line([lease(k)]) + line([lease(k, [entry(7, 5, 6)])]), ['OK', 'OK'], PREVIOUS],
    ['a changed target', (k, c) => line([lease(k)]) + line([], { ...TARGET, serial: 'SN-2' }) + line([lease(c)]), ['OK', 'ERROR'], PREVIOUS],
  ];
  for (const [what, input, replies, after] of cases) {
    const ids = leased();
    const r = await runWatchdog(input(ids.keyboard.serviceId, ids.consumer.serviceId));
    assert.deepEqual(r.replies, replies, what);
    assert.equal(r.code, 0, what);
    assert.deepEqual(mappingOf(ids.keyboard.serviceId), after, what);
    assert.deepEqual(mappingOf(ids.consumer.serviceId), OWNED, `${what}: an unregistered service is left alone`);
  }
});

test('a changed target restores at once although the input stays open', async () => {
  const ids = leased();
  const r = await runWatchdog(line([lease(ids.keyboard.serviceId)]) + line([], { ...TARGET, productId: 1 }), { closeInput: false });
  assert.deepEqual(r.replies, ['OK', 'ERROR']);
  assert.equal(r.code, 0);
  assert.deepEqual(mappingOf(ids.keyboard.serviceId), PREVIOUS);
});

test('a mapping another program changed is left as it is', async () => {
  const ids = leased();
  const child = spawn(`${outDir}/native/qrb_studio_window/qrb_clicker_key_watchdog`, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const replies = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  child.stdin.write(line([lease(ids.keyboard.serviceId), lease(ids.consumer.serviceId)]));
  assert.equal((await replies.next()).value, 'OK');
  platform.setServiceMapping(ids.consumer.serviceId, JSON.stringify([entry(7, 9, 10)]));
  const exited = new Promise((r) => child.on('close', r));
  child.stdin.end();
  assert.equal(await exited, 0);
  assert.deepEqual(mappingOf(ids.keyboard.serviceId), PREVIOUS);
  assert.deepEqual(mappingOf(ids.consumer.serviceId), [entry(7, 9, 10)]);
});

test('a service that refuses: twenty passes, then status 2', async () => {
  const ids = leased();
  platform.refuseMappingSets(ids.keyboard.serviceId, -1);
  const r = await runWatchdog(line([lease(ids.keyboard.serviceId), lease(ids.consumer.serviceId)]));
  assert.deepEqual(r.replies, ['OK']);
  assert.equal(r.code, 2);
  assert.equal(service(ids.keyboard.serviceId).setAttempts, 20);
  assert.deepEqual(mappingOf(ids.consumer.serviceId), PREVIOUS, 'the others are restored all the same');
  // Refusing a few times only: the pass after the refusals succeeds.
  const again = leased();
  platform.refuseMappingSets(again.keyboard.serviceId, 3);
  const r2 = await runWatchdog(line([lease(again.keyboard.serviceId)]));
  assert.equal(r2.code, 0);
  assert.equal(service(again.keyboard.serviceId).setAttempts, 4);
  assert.deepEqual(mappingOf(again.keyboard.serviceId), PREVIOUS);
});

test('registry ids above 2^63 are read as the guard writes them', async () => {
  fresh();
  const high = '18446744073709551557';
  platform.attachHidDevice({ vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB', serial: 'SN-1', serviceId: high });
  platform.setServiceMapping(high, JSON.stringify(OWNED));
  const r = await runWatchdog(line([lease(high)]));
  assert.deepEqual(r.replies, ['OK']);
  assert.deepEqual(mappingOf(high), PREVIOUS);
});

test('lease entries of the wrong shape are refused before anything is written', async () => {
  const bad = [
    ['id a number', (id) => ({ id: Number(id), previous: PREVIOUS, owned: OWNED })],
    ['id signed', (id) => ({ id: `-${id}`, previous: PREVIOUS, owned: OWNED })],
    ['id with a tail', (id) => ({ id: `${id}x`, previous: PREVIOUS, owned: OWNED })],
    ['id beyond 64 bits', () => ({ id: '18446744073709551616', previous: PREVIOUS, owned: OWNED })],
    ['previous not an array', (id) => ({ id, previous: {}, owned: OWNED })],
    ['previous holding text', (id) => ({ id, previous: ['a'], owned: OWNED })],
    ['owned empty', (id) => ({ id, previous: PREVIOUS, owned: [] })],
    ['owned mapping to a key', (id) => ({ id, previous: PREVIOUS, owned: [entry(7, 4, 5)] })],
    ['owned without source', (id) => ({ id, previous: PREVIOUS, owned: [{ HIDKeyboardModifierMappingDst: 0 }] })],
    ['owned with a fraction', (id) => ({ id, previous: PREVIOUS, owned: [{ HIDKeyboardModifierMappingSrc: 1.5, HIDKeyboardModifierMappingDst: 0 }] })],
    ['not an object', () => 'lease'],
  ];
  for (const [what, make] of bad) {
    const ids = leased();
    const r = await runWatchdog(line([lease(ids.consumer.serviceId), make(ids.keyboard.serviceId)]));
    assert.deepEqual(r.replies, ['ERROR'], what);
    assert.equal(r.code, 0, what);
    assert.deepEqual(mappingOf(ids.keyboard.serviceId), OWNED, `${what}: untouched`);
    assert.deepEqual(mappingOf(ids.consumer.serviceId), PREVIOUS, `${what}: the accepted entry before it is restored`);
  }
});

test('the service match refuses Apple, built-in and incomplete services', async () => {
  fresh();
  const cases = [
    ['Apple', { vendorId: 1452, productId: 44291, locationId: 337641472, transport: 'USB' }, { ...TARGET, vendorId: 1452 }],
    ['built in', { vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB', builtIn: true }, TARGET],
    ['no product id', { vendorId: 7511, locationId: 337641472, transport: 'USB' }, { ...TARGET, productId: 0 }],
    ['other transport', { vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'Bluetooth' }, TARGET],
  ];
  for (const [what, device, target] of cases) {
    const d = platform.attachHidDevice(device);
    platform.setServiceMapping(d.serviceId, JSON.stringify(OWNED));
    const r = await runWatchdog(line([lease(d.serviceId)], target));
    assert.deepEqual(r.replies, ['ERROR'], what);
    assert.deepEqual(mappingOf(d.serviceId), OWNED, what);
  }
  // By unique id, then by serial, when there is no location id.
  const byId = platform.attachHidDevice({ vendorId: 9, productId: 9, transport: 'Bluetooth', uniqueId: 'U1', serial: 'S1' });
  platform.setServiceMapping(byId.serviceId, JSON.stringify(OWNED));
  const t = { vendorId: 9, productId: 9, locationId: 0, transport: 'Bluetooth', uniqueId: 'U1', serial: 'other' };
  assert.deepEqual((await runWatchdog(line([lease(byId.serviceId)], t))).replies, ['OK']);
  assert.deepEqual((await runWatchdog(line([lease(byId.serviceId)], { ...t, uniqueId: '', serial: 'S1' }))).replies, ['OK']);
  assert.deepEqual((await runWatchdog(line([lease(byId.serviceId)], { ...t, uniqueId: 'U2', serial: 'S1' }))).replies, ['ERROR']);
});

test('the host killed during capture: the watchdog restores the mappings and exits 0', async () => {
  fresh();
  const host = fileURLToPath(new URL('./clicker_host.mjs', import.meta.url));
  const reaper = spawn(SUBREAPER, [process.execPath, host, JSON.stringify(PREVIOUS)], {
    stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, QRB_OUT_DIR: outDir },
  });
  const lines = readline.createInterface({ input: reaper.stdout })[Symbol.asyncIterator]();
  const started = (await lines.next()).value;
  const hostPid = Number(started.split(' ')[1]);
  const held = JSON.parse((await lines.next()).value);
  assert.equal(held.keyServices, 2);
  for (const id of held.services) assert.ok(isOwnedMapping(mappingOf(id)), 'leased while the host lives');
  process.kill(hostPid, 'SIGKILL');
  const reaped = new Map();
  for (;;) {
    const { value, done } = await lines.next();
    if (done) break;
    const [, pid, how, n] = value.split(' ');
    reaped.set(Number(pid), `${how} ${n}`);
  }
  assert.equal(reaped.get(hostPid), 'signal 9');
  assert.equal(reaped.get(held.watchdogPid), 'exit 0', 'the watchdog ended by itself, restored');
  assert.deepEqual(mappingOf(held.services[0]), PREVIOUS);
  assert.deepEqual(mappingOf(held.services[1]), []);
  await waitFor('the subreaper', () => reaper.exitCode !== null);
});

test('built-in devices are of no concern to the watchdog', async () => {
  fresh();
  const { keyboard } = attachBuiltIn();
  const r = await runWatchdog(line([lease(keyboard.serviceId)], { ...TARGET, vendorId: 1452, productId: 0x281, locationId: 0x1000, transport: 'SPI' }));
  assert.deepEqual(r.replies, ['ERROR']);
  assert.equal(mappingOf(keyboard.serviceId), null);
});
