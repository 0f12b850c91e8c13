import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { studio, platform, freshDesk, messageOnly } from './studio_support.mjs';

test('hiding saves the low presentation bits and releasing restores them', () => {
  for (const [start, hiddenOptions] of [[0, 5], [0x100 | 2, 0x100 | 5], [5, 5], [0x400 | 8 | 1, 0x400 | 5]]) {
    const { handle } = freshDesk();
    platform.setPresentationOptions(start);
    assert.deepEqual({ ...studio.setOperatorSystemChromeHidden(handle, true) },
      { hidden: true, options: hiddenOptions, effective: hiddenOptions });
    assert.deepEqual({ ...studio.setOperatorSystemChromeHidden(handle, true) },
      { hidden: true, options: hiddenOptions, effective: hiddenOptions }, 'hiding again keeps the saved bits');
    assert.deepEqual({ ...studio.setOperatorSystemChromeHidden(handle, false) },
      { hidden: false, options: start, effective: start });
  }
});

test('options changed by someone else are left alone on release, which still ends the ownership', () => {
  const { handle } = freshDesk();
  const other = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width: 300, height: 200 } }).contentView;
  studio.setOperatorSystemChromeHidden(handle, true);
  platform.setPresentationOptions(0x100 | 8);
  platform.setApplicationActive(false);
  assert.deepEqual({ ...studio.setOperatorSystemChromeHidden(handle, false) }, { hidden: false, options: 0x108, effective: 0 });
  assert.equal(studio.setOperatorSystemChromeHidden(other, true).hidden, true, 'the chrome is free again');
  studio.setOperatorSystemChromeHidden(other, false);
});

test('one owner at a time; the owner closing restores and frees the chrome', () => {
  const { handle } = freshDesk();
  const second = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width: 300, height: 200 } }).contentView;
  platform.setPresentationOptions(2);
  studio.setOperatorSystemChromeHidden(handle, true);
  assert.throws(() => studio.setOperatorSystemChromeHidden(second, true), messageOnly('Operator system chrome already has an owner'));
  assert.equal(platform.presentationOptions(), 5, 'nothing changed');
  assert.equal(studio.setOperatorSystemChromeHidden(second, false).hidden, false, 'a non-owner releases nothing');
  assert.equal(platform.presentationOptions(), 5);
  platform.closeWindow(handle);
  assert.equal(platform.presentationOptions(), 2, 'restored when the owner closed');
  assert.deepEqual({ ...studio.setOperatorSystemChromeHidden(second, true) }, { hidden: true, options: 5, effective: 5 });
  studio.setOperatorSystemChromeHidden(second, false);
  assert.equal(platform.presentationOptions(), 2);
});

test('a platform exception becomes an Error with its reason', () => {
  const { handle } = freshDesk();
  platform.failNextPresentationOptions('Invalid presentation options');
  assert.throws(() => studio.setOperatorSystemChromeHidden(handle, true), messageOnly('Invalid presentation options'));
  platform.failNextPresentationOptions(null);
  assert.throws(() => studio.setOperatorSystemChromeHidden(handle, true), messageOnly('Operator system chrome update failed'));
  assert.equal(platform.presentationOptions(), 0);
  assert.equal(studio.setOperatorSystemChromeHidden(handle, true).hidden, true);
  platform.failNextPresentationOptions('refused on release');
  assert.throws(() => studio.setOperatorSystemChromeHidden(handle, false), messageOnly('refused on release'));
  assert.equal(studio.setOperatorSystemChromeHidden(handle, false).options, 0, 'a later release works');
});

test('a failed restore while the owner closes is logged and the close goes on', () => {
  const support = new URL('./studio_support.mjs', import.meta.url).href;
  const script = `import { studio, platform, freshDesk } from ${JSON.stringify(support)};
    const { handle } = freshDesk();
    studio.setOperatorSystemChromeHidden(handle, true);
    platform.failNextPresentationOptions('window server busy');
    platform.closeWindow(handle);
    const again = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width: 300, height: 200 } }).contentView;
    process.stdout.write(JSON.stringify(studio.setOperatorSystemChromeHidden(again, true)));`;
  const child = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stderr, '[QRB2 OPERATOR SYSTEM CHROME RESTORE FAILED] window server busy\n');
  assert.deepEqual(JSON.parse(child.stdout), { hidden: true, options: 5, effective: 5 },
    'the next window takes the chrome of the closed owner');
});

test('camera cutout geometry relative to the window', () => {
  const { builtin, handle } = freshDesk({ display: { width: 1512, height: 982 }, frame: { x: 0, y: 0, width: 1512, height: 982 } });
  platform.setCameraHousing(builtin, { left: 656, width: 200, depth: 32 });
  const cases = [
    [{ x: 0, y: 0, width: 1512, height: 982 }, { left: 656, width: 200, depth: 32 }],
    [{ x: 100, y: 182, width: 1412, height: 800 }, { left: 556, width: 200, depth: 32 }],
    [{ x: 656, y: 0, width: 200, height: 982.4 }, { left: 0, width: 200, depth: 32 }],
    [{ x: 0, y: 0, width: 1512, height: 981 }, null],          // top edge 1 point below the screen's
    [{ x: 700, y: 0, width: 812, height: 982 }, null],         // the housing starts left of the window
    [{ x: 0, y: 0, width: 800, height: 982 }, null],           // ... and ends right of it
    [{ x: 3000, y: 0, width: 800, height: 982 }, null],        // on no screen
  ];
  for (const [frame, want] of cases) {
    platform.setWindowFrame(handle, { cocoaFrame: frame });
    const got = studio.operatorCameraCutout(handle);
    assert.deepEqual(got && { ...got }, want, JSON.stringify(frame));
  }
  platform.setWindowFrame(handle, { cocoaFrame: { x: 0, y: 0, width: 1512, height: 982 } });
  platform.setCameraHousing(builtin, { depth: 0 });
  assert.equal(studio.operatorCameraCutout(handle), null, 'a screen without a housing');
});

test('the guard raises the window above every space and puts it back', () => {
  const { handle } = freshDesk();
  platform.setWindowLevel(handle, 3);
  platform.setWindowStyle(handle, { collectionBehavior: 0x80 | 0x4 });
  assert.deepEqual({ ...studio.guardPreparation(handle, true) }, { guarded: true, level: 1000, behavior: 0x111 | 0x4 });
  platform.setWindowLevel(handle, 20);
  assert.deepEqual({ ...studio.guardPreparation(handle, true) }, { guarded: true, level: 20, behavior: 0x115 },
    'raising twice keeps the first saved values');
  assert.deepEqual({ ...studio.guardPreparation(handle, false) }, { guarded: false, level: 3, behavior: 0x84 });
  assert.deepEqual({ ...studio.guardPreparation(handle, false) }, { guarded: false, level: 3, behavior: 0x84 });
  assert.equal(studio.inspect(handle).guarded, false);
});
