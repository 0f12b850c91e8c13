// What the clicker tests share: a runtime directory of their own (the HID
// event services and their key mappings live in a store there that the
// watchdog process shares), the plug-in and the platform's controls,
// receivers to attach, and helpers for events and processes.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ownRuntimeDir, sleep, waitFor as sharedWaitFor } from '../../../scripts/test-support/fixtures.mjs';

export const { tempDir } = ownRuntimeDir('qrb-clicker-test');

const native = await import('../../../scripts/test-support/native.mjs');
export const { outDir, loadNative, loadTestNative } = native;
export const platform = loadTestNative('qrb_platform_testing');
export { sleep };

export const POWERPOINT = 'com.microsoft.Powerpoint';
export const WATCHDOG = path.join(outDir, 'native', 'qrb_studio_window', 'qrb_clicker_key_watchdog');
export const SUBREAPER = path.join(outDir, 'tests', 'clicker_subreaper');

// Elements of a receiver's keyboard, consumer and mouse interfaces.
export const KEYBOARD = [
  { type: 2, usagePage: 7, usage: 0x4b },   // page up
  { type: 2, usagePage: 7, usage: 0x4e },   // page down
  { type: 2, usagePage: 7, usage: 0x300 },  // a key beyond the standard range
  { type: 1, usagePage: 0xff00, usage: 1 }, // vendor-defined
  { type: 129, usagePage: 8, usage: 1 },    // an LED (output)
];
export const CONSUMER = [{ type: 1, usagePage: 0x0c, usage: 0xe9 }, { type: 4, usagePage: 0x0c, usage: 0xea }];
export const MOUSE = [{ type: 2, usagePage: 9, usage: 1 }, { type: 3, usagePage: 1, usage: 0x30 }];

export const RECEIVER = { vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB', product: 'Wireless Presenter', serial: 'SN-1' };

// Attaches the three interfaces of one receiver; their ids.
export function attachReceiver(spec = {}) {
  const base = { ...RECEIVER, ...spec };
  return {
    keyboard: platform.attachHidDevice({ ...base, elements: KEYBOARD, primaryUsage: 6 }),
    consumer: platform.attachHidDevice({ ...base, elements: CONSUMER, primaryUsagePage: 0x0c, primaryUsage: 1 }),
    mouse: platform.attachHidDevice({ ...base, elements: MOUSE, primaryUsage: 2 }),
  };
}

// The Mac's own keyboard and trackpad.
export function attachBuiltIn() {
  return {
    keyboard: platform.attachHidDevice({ vendorId: 1452, productId: 0x281, locationId: 0x1000, transport: 'SPI', builtIn: true, elements: KEYBOARD }),
    trackpad: platform.attachHidDevice({ vendorId: 1452, productId: 0x282, locationId: 0x1001, transport: 'SPI', builtIn: true, elements: MOUSE }),
  };
}

export function fresh() {
  platform.resetClickerSystem();
  platform.resetWindowServer();
  platform.resetStudioSystem();
}

// The event service's mapping as a value (null when it has none).
export function mappingOf(serviceId) {
  const s = platform.hidServices().find((x) => x.id === serviceId);
  assertDefined(s, `service ${serviceId}`);
  return s.mapping === null ? null : JSON.parse(s.mapping);
}

export function service(serviceId) {
  return platform.hidServices().find((x) => x.id === serviceId);
}

function assertDefined(v, what) {
  if (v === undefined) throw new Error(`${what} is missing`);
}

// Polls `check` until it returns a truthy value, or fails after `ms`.
export function waitFor(what, check, ms = 10000) {
  return sharedWaitFor(what, check, ms);
}

// Lets queued main-queue work (HID reports, taps, host events) run.
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i++) await sleep(10);
}

// Whether a process exists and is not a zombie.
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

export function exists(pid) {
  return fs.existsSync(`/proc/${pid}`);
}

// Runs the watchdog directly with `input` on its standard input.
export function runWatchdog(input, { env = {}, closeInput = true } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(WATCHDOG, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, replies: out.split('\n').filter(Boolean) }));
    child.stdin.on('error', () => {});
    child.stdin.write(input);
    if (closeInput) child.stdin.end();
  });
}

// The owned mapping of a capture: every standard key usage mapped to 0.
export function isOwnedMapping(m) {
  return Array.isArray(m) && m.length >= 1275 && m.every((e) => e.HIDKeyboardModifierMappingDst === 0);
}

// A key-mapping entry.
export function entry(page, usage, dst = 0) {
  return { HIDKeyboardModifierMappingSrc: page * 2 ** 32 + usage, HIDKeyboardModifierMappingDst: dst };
}
