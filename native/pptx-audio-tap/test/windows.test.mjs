// Window inventory and snapshots of both builds: window numbers of a
// process, owners, the candidate filter of listWindows, and PNG snapshots
// through ScreenCaptureKit (pixels decoded by ffmpeg, an unknown window, a
// failed capture, and a capture that completes after the wait gave up).
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { appWindow, builds, decodePng, fakePid, platform, resetSystem, testPicture } from './app_tap_support.mjs';

afterEach(resetSystem);

test('windowIdsForPid lists a process windows of every layer in window-list order', () => {
  const pid = fakePid();
  const a = appWindow({ ownerPid: pid, name: 'A' });
  appWindow({ ownerPid: fakePid(), name: 'other' });
  const b = appWindow({ ownerPid: pid, name: 'B', layer: 8, onScreen: false });
  for (const { name, tap } of builds) {
    assert.deepEqual(tap.windowIdsForPid(pid), [b, a], name);
    assert.deepEqual(tap.windowIdsForPid(0), [], name);
    assert.deepEqual(tap.windowIdsForPid(-4), [], name);
    assert.deepEqual(tap.windowIdsForPid(fakePid()), [], name);
  }
});

test('listWindows keeps only visible layer-0 windows of a process of at least 160 x 90 points', () => {
  const pid = fakePid(), orphan = fakePid(), accessory = fakePid();
  platform.addApplication({ pid, bundleId: 'com.microsoft.Powerpoint', name: 'PowerPoint' });
  platform.addApplication({ pid: accessory, bundleId: 'com.example.helper', name: 'Helper', policy: 1 });
  const cases = [
    { label: 'exactly 160 x 90', spec: { ownerPid: pid, ownerName: 'PowerPoint', name: 'Slide Show', width: 160, height: 90 }, listed: true },
    { label: '159 x 500', spec: { ownerPid: pid, width: 159, height: 500 }, listed: false },
    { label: '500 x 89', spec: { ownerPid: pid, width: 500, height: 89 }, listed: false },
    { label: 'alpha 0', spec: { ownerPid: pid, alpha: 0 }, listed: false },
    { label: 'layer 3', spec: { ownerPid: pid, layer: 3 }, listed: false },
    { label: 'no owner', spec: { ownerPid: 0 }, listed: false },
    { label: 'bounds that are no rectangle', spec: { ownerPid: pid, validBounds: false }, listed: false },
    { label: 'owner without an application', spec: { ownerPid: orphan, ownerName: 'daemon', onScreen: false }, listed: true },
    { label: 'accessory application', spec: { ownerPid: accessory, alpha: 0.5 }, listed: true },
  ];
  for (const c of cases) c.id = appWindow(c.spec);
  for (const { name, tap } of builds) {
    const list = tap.listWindows();
    for (const c of cases) assert.equal(list.some((w) => w.windowId === c.id), c.listed, `${name}: ${c.label}`);
    const slide = list.find((w) => w.windowId === cases[0].id);
    assert.deepEqual(slide, {
      windowId: cases[0].id, pid, ownerName: 'PowerPoint', bundleId: 'com.microsoft.Powerpoint',
      regularApplication: true, title: 'Slide Show', onScreen: true, width: 160, height: 90,
    }, name);
    const daemon = list.find((w) => w.windowId === cases[7].id);
    assert.deepEqual([daemon.bundleId, daemon.regularApplication, daemon.onScreen, daemon.ownerName], ['', false, false, 'daemon'], name);
    assert.equal(list.find((w) => w.windowId === cases[8].id).regularApplication, false, name);
  }
});

test('windowOwner answers the owner application, or "Приложение" without one', () => {
  const pid = fakePid(), orphan = fakePid();
  platform.addApplication({ pid, bundleId: 'com.microsoft.Powerpoint', name: 'PowerPoint' });
  const owned = appWindow({ ownerPid: pid });
  const lonely = appWindow({ ownerPid: orphan });
  const ownerless = appWindow({ ownerPid: 0 });
  for (const { name, tap } of builds) {
    assert.deepEqual(tap.windowOwner(owned), { ok: true, pid, bundleId: 'com.microsoft.Powerpoint', name: 'PowerPoint' }, name);
    assert.deepEqual(tap.windowOwner(lonely), { ok: true, pid: orphan, bundleId: '', name: 'Приложение' }, name);
    for (const id of [0, ownerless, 999_999_999]) assert.deepEqual(tap.windowOwner(id), { ok: false }, `${name}: ${id}`);
  }
});

test('a snapshot is a PNG of the window content at the window size', () => {
  const cases = [
    { label: 'same size', bounds: { width: 320, height: 180 }, content: [320, 180] },
    { label: 'content scaled to the window', bounds: { width: 200, height: 100 }, content: [100, 50] },
  ];
  for (const c of cases) {
    const id = appWindow({ ownerPid: fakePid(), x: 40, y: 30, ...c.bounds });
    const pixels = testPicture(...c.content);
    platform.setWindowContent(id, ...c.content, pixels);
    const { width, height } = c.bounds;
    const expected = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const sx = Math.floor((x * c.content[0]) / width), sy = Math.floor((y * c.content[1]) / height);
        pixels.copy(expected, 4 * (y * width + x), 4 * (sy * c.content[0] + sx), 4 * (sy * c.content[0] + sx) + 4);
      }
    for (const { name, tap } of builds) {
      const shot = tap.windowSnapshotPng(id);
      assert.deepEqual(Object.keys(shot), ['ok', 'png'], `${name}: ${c.label}`);
      assert.equal(shot.png.subarray(1, 4).toString(), 'PNG');
      assert.equal(shot.png.readUInt32BE(16), width, `${name}: ${c.label} width`);
      assert.equal(shot.png.readUInt32BE(20), height, `${name}: ${c.label} height`);
      assert.ok(decodePng(shot.png, `${name}-${id}.png`).equals(expected), `${name}: ${c.label} pixels`);
    }
  }
});

test('snapshots fail without a window, with a failed content request and with a failed capture', async () => {
  const id = appWindow({ ownerPid: fakePid() });
  for (const { name, tap } of builds) {
    assert.deepEqual(tap.windowSnapshotPng(0), { ok: false }, name);
    const shots = platform.screenshotCount();
    const started = Date.now();
    assert.deepEqual(tap.windowSnapshotPng(987_654_321), { ok: false }, name);
    // Answered when the content request completed, not at the end of the wait.
    assert.ok(Date.now() - started < 1900, `${name}: unknown window answered after ${Date.now() - started} ms`);
    assert.equal(platform.screenshotCount(), shots, `${name}: no capture was made`);
    platform.captureFailContentLookup(-3801, 'The user declined TCCs');
    assert.deepEqual(tap.windowSnapshotPng(id), { ok: false }, `${name}: content request`);
    platform.failNextScreenshot(-3805, 'capture failed');
    assert.deepEqual(tap.windowSnapshotPng(id), { ok: false }, `${name}: capture`);
    assert.equal(tap.windowSnapshotPng(id).ok, true, `${name}: the next one works`);
  }
});

test('a capture that completes after the wait gave up answers false and its late image is dropped safely', async () => {
  const id = appWindow({ ownerPid: fakePid(), width: 640, height: 360 });
  for (const { name, tap } of builds) {
    platform.captureHold('screenshot');
    const started = Date.now();
    assert.deepEqual(tap.windowSnapshotPng(id), { ok: false }, name);
    assert.ok(Date.now() - started >= 1900, `${name}: answered after the wait`);
    assert.equal(platform.captureHeldCount('screenshot'), 1, name);
    // The completion now arrives, long after the caller returned.
    platform.captureReleaseHeld('screenshot');
    await delay(100);
    assert.equal(platform.captureHeldCount('screenshot'), 0, name);
    assert.equal(tap.windowSnapshotPng(id).ok, true, `${name}: later snapshots work`);
  }
});
