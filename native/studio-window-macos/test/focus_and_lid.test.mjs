import { test } from 'node:test';
import assert from 'node:assert/strict';
import { studio, platform, freshDesk, sleep, waitFor } from './studio_support.mjs';

const POWERPOINT = 'com.microsoft.Powerpoint';

function desk() {
  freshDesk();
  platform.addApplication({ pid: 7001, bundleId: POWERPOINT, name: 'Microsoft PowerPoint', executable: '/Applications/PowerPoint.app/Contents/MacOS/PowerPoint' });
  platform.addApplication({ pid: 7002, bundleId: 'com.apple.Safari', name: 'Safari', executable: '/Applications/Safari.app/Contents/MacOS/Safari' });
}

test('the front-most application and its presentation window', () => {
  desk();
  assert.deepEqual({ ...studio.frontmostAppInfo() }, { bundleId: '', pid: 0, windowId: 0 }, 'nothing in front');
  platform.activateApplication(7002);
  platform.addAppWindow({ ownerPid: 7002, width: 900, height: 700 });
  assert.deepEqual({ ...studio.frontmostAppInfo() }, { bundleId: 'com.apple.Safari', pid: 7002, windowId: 0 });
  platform.activateApplication(7001);
  const cases = [
    [{ width: 150, height: 400 }, false], [{ width: 400, height: 100 }, false], [{ width: 151, height: 101 }, true],
    [{ width: 900, height: 700, onScreen: false }, false], [{ width: 900, height: 700, validBounds: false }, false],
    [{ width: 900, height: 700, ownerPid: 7002 }, false], [{ width: 900, height: 700, layer: -2147483623 }, false],
  ];
  for (const [spec, taken] of cases) {
    const number = platform.addAppWindow({ ownerPid: 7001, ...spec });
    assert.equal(studio.frontmostAppInfo().windowId, taken ? number : 0, JSON.stringify(spec));
    platform.removeAppWindow(number);
  }
  const edit = platform.addAppWindow({ ownerPid: 7001, width: 1200, height: 800 });
  platform.addAppWindow({ ownerPid: 7001, width: 100, height: 100 });  // a palette in front
  assert.equal(studio.frontmostAppInfo().windowId, edit, 'the first qualifying window front to back');
  // The bundle identifier is compared without regard to case.
  platform.addApplication({ pid: 7003, bundleId: 'COM.MICROSOFT.POWERPOINT', executable: '/x' });
  platform.addAppWindow({ ownerPid: 7003, width: 500, height: 500 });
  platform.activateApplication(7003);
  assert.ok(studio.frontmostAppInfo().windowId > 0);
  platform.addApplication({ pid: 7004, executable: '/usr/bin/tool' });
  platform.activateApplication(7004);
  assert.deepEqual({ ...studio.frontmostAppInfo() }, { bundleId: '', pid: 7004, windowId: 0 }, 'no bundle identifier');
});

test('listRunningApplications lists regular running applications other than the studio', () => {
  desk();
  const extra = [
    { pid: 7010, bundleId: 'com.example.agent', executable: '/a', policy: 1 },
    { pid: 7011, bundleId: 'com.example.daemon', executable: '/b', policy: 2 },
    { pid: 7012, bundleId: 'com.example.gone', executable: '/c', terminated: true },
    { pid: process.pid, bundleId: 'com.qrbstudio.studio', executable: process.execPath },
    { pid: 7013, executable: '/d' },
    { pid: 7014, bundleId: 'com.example.noexec' },
    { pid: 7015, bundleId: 'com.example.empty', executable: '' },
    { pid: 7016, bundleId: 'com.example.unnamed', executable: '/e' },
  ];
  extra.forEach((a) => platform.addApplication(a));
  assert.deepEqual(studio.listRunningApplications().map((a) => ({ ...a })), [
    { pid: 7001, bundleId: POWERPOINT, executable: '/Applications/PowerPoint.app/Contents/MacOS/PowerPoint', name: 'Microsoft PowerPoint' },
    { pid: 7002, bundleId: 'com.apple.Safari', executable: '/Applications/Safari.app/Contents/MacOS/Safari', name: 'Safari' },
    { pid: 7016, bundleId: 'com.example.unnamed', executable: '/e', name: 'com.example.unnamed' },
  ]);
});

test('the focus watcher reports changes of the key only, including a new presentation window', async () => {
  desk();
  const reports = [];
  platform.activateApplication(7002);
  const a = platform.addAppWindow({ ownerPid: 7002, width: 900, height: 700 });
  const b = platform.addAppWindow({ ownerPid: 7002, width: 900, height: 700 });
  studio.watchAppFocus((presentation, app) => reports.push([presentation, { ...app }]));
  assert.deepEqual(reports, [[false, { bundleId: 'com.apple.Safari', windowId: 0 }]], 'reported at once');
  platform.raiseAppWindow(a);
  platform.raiseAppWindow(b);
  await sleep(300);
  assert.equal(reports.length, 1, 'switching windows of one application reports nothing');

  const edit = platform.addAppWindow({ ownerPid: 7001, width: 1200, height: 800 });
  platform.activateApplication(7001);
  await waitFor('the activation report', () => reports.length === 2);
  assert.deepEqual(reports[1], [true, { bundleId: POWERPOINT, windowId: edit }]);
  const show = platform.addAppWindow({ ownerPid: 7001, width: 1440, height: 900 });  // the slide show, in front
  await waitFor('the slide show window', () => reports.length === 3);
  assert.deepEqual(reports[2], [true, { bundleId: POWERPOINT, windowId: show }]);
  await sleep(300);
  assert.equal(reports.length, 3, 'polling the same state reports nothing');

  studio.watchAppFocus((presentation, app) => reports.push(['again', app.windowId]));
  assert.deepEqual(reports[3], ['again', show], 'a new watch reports the current state at once');
  studio.watchAppFocus(null);
  platform.activateApplication(7002);
  await sleep(300);
  assert.equal(reports.length, 4, 'stopped');
});

test('lid events reach the callback through the thread-safe function', async () => {
  freshDesk();
  const events = [];
  const watch = studio.watchLicenseLid((closed) => events.push(closed));
  assert.equal(watch.closed, false);
  assert.equal(platform.interestRegistrations(), 1);
  platform.setLid(true);
  await waitFor('closed', () => events.length === 1);
  assert.equal(watch.read(), true);
  platform.setLid(false);
  platform.sendClamshellMessage(2);  // bit 1 set, bit 0 clear
  platform.sendClamshellMessage(3);
  await waitFor('three more events', () => events.length === 4);
  assert.deepEqual(events, [true, false, false, true]);
  assert.equal(studio.watchLicenseLid(() => {}), null, 'a second watch while watching');
  watch.stop();
  watch.stop();
  assert.equal(platform.interestRegistrations(), 0);
  assert.equal(watch.read(), null);
  platform.setLid(true);
  await sleep(50);
  assert.equal(events.length, 4, 'nothing after stop');
});

test("a later watch runs on its own; the earlier watch's read and stop do nothing", async () => {
  freshDesk();
  const first = studio.watchLicenseLid(() => {});
  first.stop();
  const events = [];
  const second = studio.watchLicenseLid((closed) => events.push(closed));
  assert.equal(second.closed, false);
  assert.equal(first.read(), null);
  first.stop();
  assert.equal(platform.interestRegistrations(), 1, "the first watch's stop left the second running");
  platform.setLid(true);
  await waitFor('the event', () => events.length === 1);
  assert.equal(second.read(), true);
  second.stop();
});

test('a computer whose lid cannot be watched answers null and keeps nothing', () => {
  const setups = [
    () => platform.setLid(null),
    () => platform.setRootDomainPresent(false),
    () => platform.failNextPowerStep('port'),
    () => platform.failNextPowerStep('interest'),
  ];
  for (const setup of setups) {
    freshDesk();
    setup();
    assert.equal(studio.watchLicenseLid(() => {}), null);
    assert.equal(platform.interestRegistrations(), 0);
  }
  freshDesk();
  assert.equal(studio.watchLicenseLid('not a function'), null);
  const watch = studio.watchLicenseLid(() => {});
  assert.notEqual(watch, null, 'after refusals a watch starts');
  watch.stop();
});
