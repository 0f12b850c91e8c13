import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  platform, loadNative, outDir, fresh, attachReceiver, attachBuiltIn, mappingOf, settle, waitFor, alive,
  isOwnedMapping, entry, POWERPOINT,
} from './clicker_support.mjs';

const studio = loadNative('qrb_studio_window');
const PREVIOUS = [entry(7, 0x39, 0xe0)];  // caps lock as left control, set by the user earlier

function status() {
  return { ...studio.clickerHidStatus() };
}

// A receiver and the Mac's own devices, one of the receiver's services with
// a mapping of the user's, and a capture running with its events recorded.
function capture({ plugged = true } = {}) {
  fresh();
  const builtIn = attachBuiltIn();
  let ids = plugged ? attachReceiver() : null;
  if (ids) platform.setServiceMapping(ids.keyboard.serviceId, JSON.stringify(PREVIOUS));
  const receiver = plugged ? studio.clickerHidDevices().find((d) => d.vendorId === 0x1d57) : {
    id: 'USB:7511:44291:337641472', vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB',
    name: 'Wireless Presenter', serial: 'SN-1', uniqueId: '', builtIn: false, interfaces: 3,
  };
  const events = [];
  const result = studio.clickerHidStart(receiver, (e) => events.push({ ...e }));
  return { ids, builtIn, receiver, events, result, plug: () => (ids = attachReceiver()) };
}

function codeOf(fn) {
  try {
    fn();
  } catch (e) {
    return { code: e.code, message: e.message, nativeStatus: e.nativeStatus };
  }
  return null;
}

test('start, status and stop', async () => {
  const c = capture();
  assert.deepEqual({ ...c.result }, { active: true, connectedCount: 3 });
  const s = status();
  assert.deepEqual(Object.keys(s), ['active', 'mode', 'keyServices', 'watchdogPid', 'restored', 'blocked', 'foreign', 'unknown', 'rawInputs', 'senderIds']);
  assert.equal(s.active, true);
  assert.equal(s.mode, 'device-key-map-and-hid-sender');
  assert.equal(s.keyServices, 3);
  assert.ok(s.watchdogPid > 0 && alive(s.watchdogPid), 'the watchdog runs');
  const own = [c.ids.keyboard, c.ids.consumer, c.ids.mouse].flatMap((i) => [i.registryId, i.serviceId]);
  assert.deepEqual(s.senderIds, [...own].sort((a, b) => (BigInt(a) < BigInt(b) ? -1 : 1)));
  const [manager] = platform.hidManagers();
  assert.deepEqual({ ...manager }, { open: true, seized: false, scheduled: true, options: 6, devices: 3 });
  const [tap] = platform.eventTaps();
  assert.deepEqual({ ...tap }, { enabled: true, valid: true, onMainRunLoop: true, location: 0, options: 0, allEvents: true });
  for (const i of Object.values(c.ids)) assert.ok(isOwnedMapping(mappingOf(i.serviceId)), 'every service is leased');
  const keyboard = mappingOf(c.ids.keyboard.serviceId);
  assert.ok(keyboard.some((e) => e.HIDKeyboardModifierMappingSrc === 7 * 2 ** 32 + 0x300), 'the element beyond the standard range');
  assert.deepEqual(mappingOf(c.builtIn.keyboard.serviceId), null, 'the Mac keyboard is never touched');
  await settle();
  // The manager reported the devices it already held once more: a "device" event each.
  assert.deepEqual(c.events.map((e) => [e.type, e.connectedCount]), [['device', 3], ['device', 3], ['device', 3]]);

  // Another program changes one leased mapping during capture: stop leaves it.
  platform.setServiceMapping(c.ids.consumer.serviceId, JSON.stringify([entry(0x0c, 0xe9, 0xea)]));
  studio.clickerHidStop();
  studio.clickerHidStop();
  assert.deepEqual(mappingOf(c.ids.consumer.serviceId), [entry(0x0c, 0xe9, 0xea)]);
  const after = status();
  assert.equal(after.active, false);
  assert.equal(after.watchdogPid, 0);
  assert.equal(after.keyServices, 0);
  assert.deepEqual(after.senderIds, []);
  assert.equal(after.restored, true);
  assert.deepEqual(mappingOf(c.ids.keyboard.serviceId), PREVIOUS, 'the user mapping is back');
  assert.deepEqual(mappingOf(c.ids.mouse.serviceId), [], 'a service without a mapping gets an empty one');
  await waitFor('the watchdog to end', () => !alive(s.watchdogPid));
  assert.ok(platform.hidManagers().every((m) => !m.open), 'the manager is closed');
  assert.equal(platform.eventTaps().length, 0, 'the tap is invalidated');
});

test('refusals of start in order, each leaving nothing running', async () => {
  fresh();
  const ids = attachReceiver();
  const receiver = { ...studio.clickerHidDevices()[0] };
  const noop = () => {};
  const unsafeText = 'Выберите внешний приёмник кликера. Клавиатура Mac не захватывается.';
  const cases = [
    ['no arguments', () => studio.clickerHidStart(), 'CLICKER_HID_ARGUMENT', 'Не выбран приёмник кликера.'],
    ['no callback', () => studio.clickerHidStart(receiver, 5), 'CLICKER_HID_ARGUMENT', 'Не выбран приёмник кликера.'],
    ['receiver not an object', () => studio.clickerHidStart('USB', noop), 'CLICKER_HID_ARGUMENT', 'Не выбран приёмник кликера.'],
    ['builtIn missing', () => { const r = { ...receiver }; delete r.builtIn; studio.clickerHidStart(r, noop); }, 'CLICKER_DEVICE_UNSAFE', unsafeText],
    ['id not its own', () => studio.clickerHidStart({ ...receiver, id: 'USB:1:2:3' }, noop), 'CLICKER_DEVICE_UNSAFE', unsafeText],
    ['Apple vendor', () => studio.clickerHidStart({ ...receiver, vendorId: 1452, id: 'USB:1452:44291:337641472' }, noop), 'CLICKER_DEVICE_UNSAFE', unsafeText],
    ['the receiver before the permissions', () => { platform.setInputMonitoring('denied'); studio.clickerHidStart({ ...receiver, builtIn: true }, noop); },
      'CLICKER_DEVICE_UNSAFE', unsafeText],
    ['input monitoring first', () => { platform.setInputMonitoring('denied'); platform.setAccessibilityTrusted(false); studio.clickerHidStart(receiver, noop); },
      'CLICKER_HID_ACCESS_REQUIRED', 'Нужен доступ «Мониторинг ввода» для тестовой Студии.'],
    ['accessibility', () => { platform.setAccessibilityTrusted(false); studio.clickerHidStart(receiver, noop); },
      'CLICKER_HID_ACCESS_REQUIRED', 'Нужен доступ «Универсальный доступ» для блокировки кнопок кликера.'],
    ['manager', () => { platform.failNextHidManagerCreate(); studio.clickerHidStart(receiver, noop); }, 'CLICKER_HID_CREATE_FAILED', 'Не удалось подготовить захват кликера.'],
    ['open', () => { platform.failNextHidManagerOpen(0xe00002e2 | 0); studio.clickerHidStart(receiver, noop); },
      'CLICKER_HID_OPEN_FAILED', 'Система не разрешила чтение выбранного кликера.', 0xe00002e2 | 0],
    ['a matching device that is not safe', () => { platform.attachHidDevice({ vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB', builtIn: true }); studio.clickerHidStart(receiver, noop); },
      'CLICKER_DEVICE_UNSAFE', 'Захват остановлен: устройство не соответствует выбранному кликеру.'],
    ['tap', () => { platform.failNextEventTap(); studio.clickerHidStart(receiver, noop); }, 'CLICKER_FILTER_ACCESS_REQUIRED', 'macOS не разрешила блокировку кнопок выбранного кликера.'],
    ['tap source', () => { platform.failNextEventTapSource(); studio.clickerHidStart(receiver, noop); }, 'CLICKER_FILTER_CREATE_FAILED', 'Не удалось включить блокировку кнопок кликера.'],
    ['a mapping that is no array', () => { platform.setServiceMapping(ids.consumer.serviceId, '{"odd":1}'); studio.clickerHidStart(receiver, noop); },
      'CLICKER_KEY_BLOCK_FAILED', 'Не удалось включить блокировку кнопок кликера.'],
  ];
  for (const [what, call, code, message, nativeStatus = 0] of cases) {
    fresh();
    Object.assign(ids, attachReceiver());
    assert.deepEqual(codeOf(call), { code, message, nativeStatus }, what);
    const s = status();
    assert.equal(s.active, false, what);
    assert.equal(s.watchdogPid, 0, what);
    assert.ok(platform.hidManagers().every((m) => !m.open), what);
    assert.equal(platform.eventTaps().length, 0, what);
    assert.equal(mappingOf(ids.keyboard.serviceId), null, `${what}: no mapping changed`);
  }
});

test('a refused argument leaves a running capture working; a valid start begins afresh', async () => {
  const c = capture();
  await settle();
  platform.injectHidValue(c.ids.mouse.registryId, 9, 1, 1);
  await waitFor('an input', () => c.events.some((e) => e.type === 'input'));
  const first = status();
  assert.equal(codeOf(() => studio.clickerHidStart({ ...c.receiver, id: 'x' }, () => {})).code, 'CLICKER_DEVICE_UNSAFE');
  assert.equal(status().active, true);
  assert.equal(status().watchdogPid, first.watchdogPid);
  studio.clickerHidPowerPointWindow(77);
  const events = [];
  studio.clickerHidStart(c.receiver, (e) => events.push(e));
  const second = status();
  assert.equal(second.active, true);
  assert.equal(second.rawInputs, 0, 'counters start from zero');
  assert.notEqual(second.watchdogPid, first.watchdogPid, 'a new watchdog');
  await waitFor('the first watchdog to end', () => !alive(first.watchdogPid));
  studio.clickerHidStop();
});

test('inputs of keys and buttons only; the receiver reaches no application', async () => {
  const c = capture();
  platform.addApplication({ pid: 7002, bundleId: 'com.apple.Safari', executable: '/s' });
  platform.activateApplication(7002);
  await settle();
  c.events.length = 0;
  const inject = [
    [c.ids.keyboard, 7, 0x4b, 1], [c.ids.keyboard, 7, 0x4b, 0], [c.ids.consumer, 0x0c, 0xe9, 1],
    [c.ids.consumer, 0x0c, 0xea, 1], [c.ids.mouse, 9, 1, 1], [c.ids.mouse, 9, 1, 0],
    [c.ids.mouse, 1, 0x30, 12], [c.ids.keyboard, 0xff00, 1, 1], [c.ids.keyboard, 8, 1, 1],
  ];
  for (const [i, page, usage, value] of inject) assert.ok(platform.injectHidValue(i.registryId, page, usage, value));
  platform.injectHidValue(c.builtIn.trackpad.registryId, 9, 1, 1);  // the operator's trackpad
  platform.postHidEvent({ type: 10, hidEvent: false });              // a synthesized key
  platform.postHidEvent({ type: 10, sender: 0 });                    // a HID event without sender
  await waitFor('the events', () => status().unknown === 2);
  await settle();
  assert.deepEqual(c.events.map((e) => [e.type, e.deviceId, e.usagePage, e.usage, e.value]), [
    ['input', c.receiver.id, 7, 0x4b, 1], ['input', c.receiver.id, 7, 0x4b, 0], ['input', c.receiver.id, 0x0c, 0xe9, 1],
    ['input', c.receiver.id, 0x0c, 0xea, 1], ['input', c.receiver.id, 9, 1, 1], ['input', c.receiver.id, 9, 1, 0],
  ]);
  assert.deepEqual(Object.keys(c.events[0]), ['type', 'deviceId', 'usagePage', 'usage', 'value']);
  const s = status();
  assert.equal(s.rawInputs, 6);
  // Keys die in the services' mappings; the receiver's button events and
  // its axis move are dropped by the tap.
  assert.equal(platform.eventCounts().remapped, 4);
  assert.equal(s.blocked, 3, 'the button press and release and the axis move');
  assert.equal(s.foreign, 1);
  assert.equal(s.unknown, 2);
  const own = new Set(s.senderIds);
  const reached = platform.frontApplicationEvents();
  assert.ok(reached.every((e) => !own.has(e.sender)), 'nothing of the receiver reached the front application');
  assert.deepEqual(reached.map((e) => [e.bundleId, e.sender === c.builtIn.trackpad.serviceId || !e.hidEvent || e.sender === '0']), [
    ['com.apple.Safari', true], ['com.apple.Safari', true], ['com.apple.Safari', true],
  ]);
  studio.clickerHidStop();
  // Without capture the receiver works as before.
  platform.injectHidValue(c.ids.mouse.registryId, 9, 1, 1);
  await waitFor('a delivery', () => platform.frontApplicationEvents().length === 4);
  assert.equal(platform.frontApplicationEvents()[3].sender, c.ids.mouse.serviceId);
});

test('the presentation application in front takes the receiver unless its window is named', async () => {
  const c = capture();
  platform.addApplication({ pid: 7001, bundleId: POWERPOINT, executable: '/p' });
  const win = platform.addAppWindow({ ownerPid: 7001, width: 1200, height: 800 });
  platform.activateApplication(7001);
  await settle();
  c.events.length = 0;
  const press = async (n) => {
    platform.injectHidValue(c.ids.mouse.registryId, 9, 1, 1);
    await waitFor('the press', () => status().blocked + platform.frontApplicationEvents().length >= n);
    await settle();
  };
  await press(1);
  assert.equal(status().blocked, 0);
  assert.equal(c.events.length, 0, 'no input while the application has the receiver');
  assert.equal(platform.frontApplicationEvents()[0].bundleId, POWERPOINT);
  studio.clickerHidPowerPointWindow(win);
  await press(2);
  assert.equal(status().blocked, 1);
  assert.deepEqual(c.events.map((e) => e.type), ['input']);
  studio.clickerHidPowerPointWindow('x');  // anything but a number clears it
  await press(3);
  assert.equal(status().blocked, 1);
  // Letter case does not matter; another application keeps capture.
  platform.addApplication({ pid: 7003, bundleId: 'COM.MICROSOFT.POWERPOINT', executable: '/q' });
  platform.activateApplication(7003);
  await press(4);
  assert.equal(status().blocked, 1);
  platform.addApplication({ pid: 7004, bundleId: 'com.apple.Keynote', executable: '/k' });
  platform.activateApplication(7004);
  await press(5);
  assert.equal(status().blocked, 2);
  studio.clickerHidStop();
});

test('hot-plug: leases follow the receiver; unplugging keeps them until stop', async () => {
  const c = capture({ plugged: false });
  assert.deepEqual({ ...c.result }, { active: true, connectedCount: 0 });
  assert.equal(status().keyServices, 0);
  assert.equal(status().watchdogPid, 0, 'no lease, no watchdog');
  const ids = c.plug();
  await waitFor('three device events', () => c.events.length === 3);
  assert.deepEqual(c.events.map((e) => [e.type, e.connectedCount]), [['device', 1], ['device', 2], ['device', 3]]);
  const s = status();
  assert.equal(s.keyServices, 3);
  assert.ok(s.watchdogPid > 0);
  for (const i of Object.values(ids)) assert.ok(isOwnedMapping(mappingOf(i.serviceId)));
  platform.detachHidDevice(ids.mouse.registryId);
  await waitFor('the removal', () => c.events.length === 4);
  assert.deepEqual(c.events[3], { type: 'device', deviceId: c.receiver.id, connectedCount: 2 });
  assert.equal(status().keyServices, 3);
  assert.equal(status().senderIds.length, 6);
  // A refused hot-plug is an error event; capture goes on.
  platform.attachHidDevice({ vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB', serial: 'SN-1', elements: [] , serviceId: '4242'});
  platform.setServiceMapping('4242', '"odd"');
  await waitFor('the hot-plug failure', () => c.events.some((e) => e.type === 'error'));
  assert.deepEqual(c.events.find((e) => e.type === 'error'), {
    type: 'error', deviceId: c.receiver.id, code: 'CLICKER_HID_HOTPLUG_FAILED', message: 'Не удалось захватить подключённый кликер.',
  });
  assert.equal(status().active, true);
  studio.clickerHidStop();
  assert.deepEqual(mappingOf(ids.keyboard.serviceId), []);
  assert.equal(status().restored, true, 'a service that has gone counts as restored');
});

test('a tap the system disables ends capture and tells the host', async () => {
  for (const byUserInput of [false, true]) {
    const c = capture();
    const pid = status().watchdogPid;
    await settle();
    c.events.length = 0;
    platform.disableEventTaps(byUserInput);
    await waitFor('the interruption', () => c.events.length > 0);
    await settle();
    assert.deepEqual(c.events, [{
      type: 'error', deviceId: c.receiver.id, code: 'CLICKER_FILTER_INTERRUPTED', message: 'Система остановила блокировку кнопок кликера.',
    }]);
    const s = status();
    assert.equal(s.active, false, 'not reported as running');
    assert.equal(s.restored, true);
    assert.equal(s.keyServices, 0);
    assert.deepEqual(mappingOf(c.ids.keyboard.serviceId), PREVIOUS, 'keys given back');
    await waitFor('the watchdog to end', () => !alive(pid));
    platform.injectHidValue(c.ids.mouse.registryId, 9, 1, 1);
    await settle();
    assert.equal(c.events.length, 1, 'silence afterwards');
  }
});

test('a restore that fails at stop is reported and the watchdog keeps trying', () => {
  // In a process of its own, to see its standard error.
  const script = `
    const { loadNative, loadTestNative } = await import(${JSON.stringify(new URL('../../../scripts/test-support/native.mjs', import.meta.url).href)});
    const platform = loadTestNative('qrb_platform_testing');
    const studio = loadNative('qrb_studio_window');
    platform.resetClickerSystem();
    const d = platform.attachHidDevice({ vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB' });
    studio.clickerHidStart(studio.clickerHidDevices()[0], () => {});
    platform.refuseMappingSets(d.serviceId, 3);
    let error = null;
    try { studio.clickerHidStart(studio.clickerHidDevices()[0], () => {}); } catch (e) { error = e.code; }
    const s = studio.clickerHidStatus();
    console.log(JSON.stringify({ error, active: s.active, restored: s.restored }));
    // The watchdog restores on its own once its input has closed.
    for (let i = 0; i < 1000 && platform.hidServices()[0].mapping !== '[]'; i++) await new Promise((r) => setTimeout(r, 10));
    console.log(JSON.stringify(platform.hidServices()[0]));
  `;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8', env: { ...process.env, QRB_OUT_DIR: outDir } });
  assert.equal(r.status, 0, r.stderr);
  const [first, second] = r.stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(first, { error: 'CLICKER_RESTORE_FAILED', active: false, restored: false });
  assert.match(r.stderr, /^\[QRB2 CLICKER RESTORE FAILED\] watchdog recovery requested$/m);
  // The watchdog's own passes put the mapping back once the refusals end.
  assert.deepEqual(JSON.parse(second.mapping), []);
  assert.ok(second.refusedSets === 3);
});

test('without the private sender functions capture is refused', () => {
  const script = `
    const { loadNative, loadTestNative } = await import(${JSON.stringify(new URL('../../../scripts/test-support/native.mjs', import.meta.url).href)});
    const platform = loadTestNative('qrb_platform_testing');
    platform.setPrivateFunctionAvailable('IOHIDEventGetSenderID', false);
    const studio = loadNative('qrb_studio_window');
    platform.resetClickerSystem();
    platform.attachHidDevice({ vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB' });
    try { studio.clickerHidStart(studio.clickerHidDevices()[0], () => {}); } catch (e) { console.log(JSON.stringify([e.code, e.message, e.nativeStatus])); }
  `;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8', env: { ...process.env, QRB_OUT_DIR: outDir } });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), ['CLICKER_DEVICE_ATTRIBUTION_UNAVAILABLE', 'macOS не предоставляет аппаратный источник кнопки. Блокировка кликера недоступна.', 0]);
});

test('the event queue holds 256 events; more are dropped without a fault', async () => {
  const c = capture();
  await settle();
  c.events.length = 0;
  // Presses reported in one pass of the main queue, before the host's loop delivers any.
  for (let i = 0; i < 400; i++) platform.injectHidValue(c.ids.mouse.registryId, 9, 1, i & 1);
  await waitFor('the inputs', () => status().rawInputs === 400);
  await settle(20);
  assert.equal(c.events.length, 256);
  assert.deepEqual(c.events.slice(0, 2).map((e) => e.value), [0, 1], 'the first ones, in order');
  studio.clickerHidStop();
});
