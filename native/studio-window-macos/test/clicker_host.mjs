// A studio host for the watchdog tests: attaches a receiver, starts capture
// and prints what it holds, then waits to be killed.
const { loadNative, loadTestNative } = await import('../../../scripts/test-support/native.mjs');
const platform = loadTestNative('qrb_platform_testing');
const studio = loadNative('qrb_studio_window');

const previous = JSON.parse(process.argv[2] ?? '[]');
const receiver = { vendorId: 0x1d57, productId: 0xad03, locationId: 0x14200000, transport: 'USB', serial: 'SN-1' };
platform.resetClickerSystem();
const keyboard = platform.attachHidDevice({ ...receiver, elements: [{ type: 2, usagePage: 7, usage: 0x4b }] });
const consumer = platform.attachHidDevice({ ...receiver, primaryUsagePage: 0x0c, primaryUsage: 1 });
platform.setServiceMapping(keyboard.serviceId, JSON.stringify(previous));
studio.clickerHidStart(studio.clickerHidDevices()[0], () => {});
const s = studio.clickerHidStatus();
console.log(JSON.stringify({ watchdogPid: s.watchdogPid, keyServices: s.keyServices, services: [keyboard.serviceId, consumer.serviceId] }));
setInterval(() => {}, 1000);
