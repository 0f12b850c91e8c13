import { test } from 'node:test';
import assert from 'node:assert/strict';
import { studio, platform, freshDesk, pointerBuffer } from './studio_support.mjs';

const windowExports = [
  (h) => studio.inspect(h),
  (h) => studio.transition(h, true, 0),
  (h) => studio.setOperatorSystemChromeHidden(h, true),
  (h) => studio.operatorCameraCutout(h),
  (h) => studio.guardPreparation(h, true),
];

test('the module has the clicker, window, focus, lid and probe exports', () => {
  assert.deepEqual(Object.keys(studio), ['clickerHidDevices', 'clickerHidPermission', 'clickerHidStart',
    'clickerHidStop', 'clickerHidStatus', 'clickerHidPowerPointWindow', 'transition', 'setOperatorSystemChromeHidden', 'operatorCameraCutout',
    'guardPreparation', 'inspect', 'watchAppFocus', 'watchLicenseLid', 'frontmostAppInfo', 'listRunningApplications',
    'inspectPowerPointAutomation', 'permissionIdentity', 'sampleChipTemperature', 'sampleSystemHealth']);
  assert.equal(studio.watchAppFocus.name, 'watchAppFocus');
  assert.equal(studio.watchLicenseLid.name, 'watchLicenseLid');
  // Functions with state carry their export name; the others none.
  for (const name of ['clickerHidStart', 'clickerHidStop', 'clickerHidStatus', 'clickerHidPowerPointWindow'])
    assert.equal(studio[name].name, name);
  assert.equal(studio.clickerHidDevices.name, '');
  assert.equal(studio.transition.name, '');
});

test('bad handles are TypeErrors; a stale or foreign view pointer is refused, not followed', () => {
  const { handle } = freshDesk();
  const needed = { name: 'TypeError', message: 'Studio NSWindow handle on main thread required' };
  const invalid = { name: 'TypeError', message: 'Invalid Studio window handle' };
  const cases = [
    [undefined, needed], ['window', needed], [42, needed],
    [Buffer.alloc(7), invalid], [pointerBuffer(0), invalid], [pointerBuffer(0x1234), invalid],
    [Buffer.concat([Buffer.alloc(8, 0xee), Buffer.alloc(8)]), invalid],
  ];
  for (const [value, error] of cases)
    for (const call of windowExports) assert.throws(() => call(value), error, `handle ${String(value)}`);
  // The handle of a window that was closed (its views are gone).
  const other = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width: 300, height: 200 } });
  platform.closeWindow(other.contentView);
  for (const call of windowExports) assert.throws(() => call(other.contentView), invalid);
  assert.equal(studio.inspect(handle).expanded, false, 'the live window still answers');
});

test('a view in no window makes every window export answer null without an exception', () => {
  freshDesk();
  const loose = platform.createView(null, { x: 0, y: 0, width: 10, height: 10 });
  for (const call of windowExports) assert.equal(call(loose), null);
  platform.destroyView(loose);
});

test('argument errors of the window exports', () => {
  const { handle } = freshDesk();
  for (const args of [[], [true], [true, '100'], ['yes', 0]])
    assert.throws(() => studio.transition(handle, ...args), { name: 'TypeError', message: 'expanded and duration required' });
  for (const v of [undefined, 1, 'true'])
    assert.throws(() => studio.setOperatorSystemChromeHidden(handle, v),
      { name: 'TypeError', message: 'Operator system chrome state required' });
  for (const v of [undefined, 0, null])
    assert.throws(() => studio.guardPreparation(handle, v), { name: 'TypeError', message: 'guard state required' });
});

test('inspect of a new window reports the initial state; two windows keep their own states', () => {
  const { handle } = freshDesk();
  const second = platform.createWindow({ cocoaFrame: { x: 10, y: 20, width: 300, height: 200 } }).contentView;
  assert.deepEqual({ ...studio.inspect(handle) }, {
    beforeReveal: '', afterReveal: '', normalFrame: '{{0, 0}, {0, 0}}', actualFrame: '{{100, 100}, {800, 600}}',
    expanded: false, busy: false, guarded: false, level: 0, behavior: 0,
  });
  studio.transition(handle, true, 0);
  studio.guardPreparation(second, true);
  assert.deepEqual([studio.inspect(handle).expanded, studio.inspect(handle).guarded], [true, false]);
  assert.deepEqual([studio.inspect(second).expanded, studio.inspect(second).guarded], [false, true]);
  assert.equal(studio.inspect(second).actualFrame, '{{10, 20}, {300, 200}}');
  assert.equal(studio.inspect(handle).normalFrame, '{{100, 100}, {800, 600}}');
});
