import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = loadTestNative('qrb_platform_testing');

test('the pasteboard controls put an image, refuse writes and read what is there', () => {
  const before = platform.readPasteboard().changeCount;
  platform.putPasteboardImage(Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  const board = platform.readPasteboard();
  assert.equal(board.text, null);
  assert.equal(board.hasImage, true);
  assert.equal(board.changeCount, before + 1);
  platform.refusePasteboardWrites(true);
  platform.refusePasteboardWrites(false);
  assert.throws(() => platform.putPasteboardImage('not bytes'), { name: 'TypeError' });
});

test('remote commands without targets answer nothing and Now Playing starts empty', () => {
  assert.deepEqual({ ...platform.remoteCommand('pauseCommand') }, { enabled: false, targets: 0 });
  assert.equal(platform.fireRemoteCommand('pauseCommand'), null);
  assert.equal(platform.firePlaybackPosition(3), null);
  assert.deepEqual({ ...platform.nowPlaying() }, { state: 0, info: null });
  assert.equal(platform.requestTouchBarItem('none'), null);
  assert.equal(platform.liveTouchBars(), 0);
});

test('files opened with the application need a list; no exit handler is registered', () => {
  assert.throws(() => platform.openURLs('file:///a.mkv'), { name: 'TypeError' });
  platform.openURLs(['file:///a.mkv']);
  assert.equal(platform.runExitHandlers(), 0);
});

test('the unified log is captured while asked', () => {
  platform.captureUnifiedLog(true);
  assert.deepEqual(platform.unifiedLogEntries(), []);
  platform.captureUnifiedLog(false);
});

test('the ambient-light sensor, user defaults and the mouse pointer are set from tests', () => {
  // No connection is open until a client opens one; bad arguments throw.
  assert.equal(platform.setAmbientLight({ present: true, left: 10, right: 30 }), 0);
  assert.equal(platform.setAmbientLight({ present: false }), 0);
  assert.throws(() => platform.setAmbientLight(3), { name: 'TypeError' });

  platform.resetUserDefaults();
  assert.equal(platform.userDefault('AppleActionOnDoubleClick'), null);
  assert.equal(platform.userDefault('AppleActionOnDoubleClick', 'Minimize'), 'Minimize');
  assert.equal(platform.userDefault('AppleActionOnDoubleClick'), 'Minimize');
  assert.equal(platform.userDefault('AppleActionOnDoubleClick', null), null);
  assert.throws(() => platform.userDefault(7), { name: 'TypeError' });

  assert.equal(platform.setMouseLocation(40, 50), false);
});
