import { test } from 'node:test';
import assert from 'node:assert/strict';
import { platform, loadNative, fresh, attachReceiver, attachBuiltIn, RECEIVER, KEYBOARD } from './clicker_support.mjs';

const studio = loadNative('qrb_studio_window');

test('receivers are listed once with their identity; the Mac and unsafe devices never', () => {
  fresh();
  attachBuiltIn();
  attachReceiver();
  const refused = [
    { vendorId: 1452, productId: 0x24f, locationId: 0x2000, transport: 'USB', product: 'Apple Remote' },
    { vendorId: 0x46d, productId: 0xc52b, locationId: 0x3000, transport: 'USB', builtIn: true },
    { vendorId: 0, productId: 0xc52b, locationId: 0x3001, transport: 'USB' },
    { vendorId: 0x46d, productId: 0, locationId: 0x3002, transport: 'USB' },
    { vendorId: 0x46d, productId: 0xc52c, locationId: 0x3003, transport: 'usb' },
    { vendorId: 0x46d, productId: 0xc52d, locationId: 0x3004, transport: 'SPI' },
    { vendorId: 0x46d, productId: 0xc52e, transport: 'USB' },  // no identity at all
    { vendorId: 0x46d, productId: 0xc52f, locationId: 0x3005 },  // no transport
  ];
  for (const d of refused) platform.attachHidDevice({ ...d, elements: KEYBOARD });
  // Kept: Bluetooth by unique id, BLE by serial, a location id at 2^31 and above,
  // and a device the HID layer cannot open (skipped).
  platform.attachHidDevice({ vendorId: 0x5ac1, productId: 7, transport: 'Bluetooth', uniqueId: 'AA-BB', serial: 'S9', product: 'BT Clicker' });
  platform.attachHidDevice({ vendorId: 0x5ac2, productId: 8, transport: 'Bluetooth Low Energy', serial: 'LE-1', product: 'LE Clicker' });
  platform.attachHidDevice({ vendorId: 0x5ac3, productId: 9, transport: 'USB', locationId: 0x80000001, product: 'High' });
  platform.attachHidDevice({ vendorId: 0x5ac4, productId: 10, transport: 'USB', locationId: 0x4000, failCreate: true });
  const list = studio.clickerHidDevices();
  assert.deepEqual(list.map((d) => d.id), [
    'Bluetooth Low Energy:23234:8:LE-1',
    'Bluetooth:23233:7:AA-BB',
    'USB:23235:9:2147483649',
    `USB:${RECEIVER.vendorId}:${RECEIVER.productId}:${RECEIVER.locationId}`,
  ], 'key order, byte-wise');
  const receiver = list[3];
  assert.deepEqual(Object.keys(receiver), ['id', 'vendorId', 'productId', 'locationId', 'transport', 'name', 'serial', 'uniqueId', 'builtIn', 'interfaces']);
  assert.deepEqual({ ...receiver }, {
    id: `USB:7511:44291:337641472`, vendorId: 7511, productId: 44291, locationId: 337641472, transport: 'USB',
    name: 'Wireless Presenter', serial: 'SN-1', uniqueId: '', builtIn: false, interfaces: 3,
  });
  assert.equal(list[2].locationId, 2147483649, 'unsigned 32-bit');
  assert.equal(list[1].uniqueId, 'AA-BB');
});

test('the first interface in registry order names the receiver', () => {
  fresh();
  platform.attachHidDevice({ ...RECEIVER, product: 'First', serial: 'A' });
  platform.attachHidDevice({ ...RECEIVER, product: 'Second', serial: 'B' });
  const [r] = studio.clickerHidDevices();
  assert.equal(r.name, 'First');
  assert.equal(r.serial, 'A');
  assert.equal(r.interfaces, 2);
});

test('an unreadable registry lists nothing', () => {
  fresh();
  attachReceiver();
  platform.setHidRegistryReadable(false);
  assert.deepEqual(studio.clickerHidDevices(), []);
  platform.setHidRegistryReadable(true);
  assert.equal(studio.clickerHidDevices().length, 1);
});

test('permission words; only the boolean true asks the user', () => {
  const cases = [
    // [input monitoring, trusted, argument, answer, requests asked]
    ['granted', true, undefined, 'granted', { inputMonitoring: 0, accessibility: 0 }],
    ['granted', true, true, 'granted', { inputMonitoring: 0, accessibility: 0 }],
    ['denied', true, 1, 'denied', { inputMonitoring: 0, accessibility: 0 }],
    ['not-determined', true, 'yes', 'not-determined', { inputMonitoring: 0, accessibility: 0 }],
    ['granted', false, false, 'accessibility-required', { inputMonitoring: 0, accessibility: 0 }],
    ['denied', false, undefined, 'accessibility-required', { inputMonitoring: 0, accessibility: 0 }],
    ['not-determined', false, true, 'accessibility-required', { inputMonitoring: 1, accessibility: 1 }],
  ];
  for (const [monitoring, trusted, arg, word, asked] of cases) {
    fresh();
    platform.setInputMonitoring(monitoring);
    platform.setAccessibilityTrusted(trusted);
    const answer = arg === undefined ? studio.clickerHidPermission() : studio.clickerHidPermission(arg);
    assert.equal(answer, word, `${monitoring} ${trusted} ${arg}`);
    assert.deepEqual({ ...platform.permissionRequests() }, asked, `${monitoring} ${trusted} ${arg}`);
  }
  // The user's answers show in the next call.
  fresh();
  platform.setInputMonitoring('not-determined');
  platform.setInputMonitoringAnswer(true);
  platform.setAccessibilityTrusted(false);
  platform.setAccessibilityAnswer(true);
  assert.equal(studio.clickerHidPermission(true), 'granted');
  assert.equal(studio.clickerHidPermission(), 'granted');
});
