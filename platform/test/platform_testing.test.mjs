import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = loadTestNative('qrb_platform_testing');

test('mach time reaches JavaScript through the timebase', () => {
  assert.deepEqual({ ...platform.timebase() }, { numer: 125, denom: 3 });
  const a = platform.absoluteTime();
  const b = platform.absoluteTime();
  assert.equal(typeof a, 'bigint');
  assert.ok(b >= a);
});

test('the window-server controls take and give screen rectangles only under the name of their coordinate system', async () => {
  platform.resetWindowServer();
  const display = platform.addDisplay({ width: 800, height: 600, cgOrigin: { x: 0, y: 0 } });
  assert.deepEqual(platform.displayInfo(display).cgBounds, { x: 0, y: 0, width: 800, height: 600 });
  assert.throws(() => platform.addDisplay({ width: 800, height: 600, x: 800, y: 0 }), { name: 'TypeError', message: /cgOrigin/ });
  assert.throws(() => platform.createWindow({ x: 0, y: 0, width: 10, height: 10 }), { name: 'TypeError', message: /cocoaFrame/ });
  assert.throws(() => platform.createWindow({ title: 'no frame' }), { name: 'TypeError', message: /cocoaFrame/ });
  const win = platform.createWindow({ cocoaFrame: { x: 10, y: 20, width: 300, height: 200 } });
  assert.deepEqual(platform.windowInfo(win.contentView).cocoaFrame, { x: 10, y: 20, width: 300, height: 200 });
  assert.throws(() => platform.setWindowFrame(win.contentView, { x: 0, y: 0, width: 10, height: 10 }), { name: 'TypeError' });
  // A display rendered off the JavaScript thread is the same picture.
  platform.setViewBackground(win.contentView, [0.2, 0.4, 0.6, 1]);
  const later = await platform.renderDisplayAsync(display);
  const now = platform.renderDisplay(display);
  assert.deepEqual([later.width, later.height], [800, 600]);
  assert.ok(later.pixels.equals(now.pixels));
  // The window's bottom edge lies 20 points above the display's: rows 380 to 579.
  const at = (x, y) => [...now.pixels.subarray((y * 800 + x) * 4, (y * 800 + x) * 4 + 4)];
  assert.deepEqual(at(20, 579), [153, 102, 51, 255]);
  assert.deepEqual(at(20, 380), [153, 102, 51, 255]);
  assert.deepEqual(at(20, 580), [0, 0, 0, 255]);
  assert.deepEqual(at(20, 379), [0, 0, 0, 255]);
  platform.resetWindowServer();
});
