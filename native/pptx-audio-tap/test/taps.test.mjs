// Per-application taps of both builds in one process: independent registries,
// the setAudible state machine, the bundle fallback of the presentation
// build, release, and cleanupOrphanedAggregates with objects left by an
// earlier Node.js process.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { afterEach, test } from 'node:test';

import { outDir, until } from '../../audio-capture/test/audio_support.mjs';
import { BAD_OBJECT, audioProcess, builds, fakePid, platform, presentation, resetSystem, stream, vendor } from './app_tap_support.mjs';

afterEach(() => {
  resetSystem();
  presentation.cleanupOrphanedAggregates();
});

const pick = (r) => ({ tap: r.tap, aggregate: r.aggregate, aggregateUID: r.aggregateUID });

test('setAudible keeps its ids for the same value and makes new ones with the same UID on a switch', () => {
  for (const { name, tap } of builds) {
    const pid = fakePid();
    const object = audioProcess(pid);
    const first = tap.setAudible(pid, false);
    assert.deepEqual(Object.keys(first), ['ok', 'pid', 'processObject', 'tap', 'aggregate', 'aggregateUID',
      'aggregateName', 'audible', 'status', 'reason'], name);
    assert.equal(first.ok, true, name);
    assert.equal(first.processObject, object, name);
    assert.equal(first.aggregateUID, `${vendor}.studio.pptx-audio.${pid}`, name);
    assert.equal(first.aggregateName, `Ostrel PPTX Audio ${pid}`, name);
    assert.deepEqual([first.audible, first.status, first.reason], [false, 0, ''], name);
    const tapInfo = platform.audioTaps().find((t) => t.id === first.tap);
    assert.deepEqual([tapInfo.name, tapInfo.private, tapInfo.muteBehavior, tapInfo.processes],
      [`Ostrel PPTX ${pid}`, false, 1, [object]], name);
    const device = platform.audioDevices().find((d) => d.id === first.aggregate);
    assert.deepEqual([device.name, device.private, device.tapUIDs], [`Ostrel PPTX Audio ${pid}`, false, [tapInfo.uid]], name);

    const again = tap.setAudible(pid, 0);
    assert.deepEqual([again.ok, again.status, pick(again)], [true, 0, pick(first)], name);

    const switched = tap.setAudible(pid, 'yes');
    assert.equal(switched.ok, true, name);
    assert.equal(switched.audible, true, name);
    assert.equal(switched.aggregateUID, first.aggregateUID, name);
    assert.notEqual(switched.tap, first.tap, name);
    assert.notEqual(switched.aggregate, first.aggregate, name);
    assert.equal(platform.audioTaps().find((t) => t.id === switched.tap).muteBehavior, 0, name);
    assert.equal(platform.audioTaps().some((t) => t.id === first.tap), false, `${name}: the old tap is gone`);
    assert.equal(platform.audioDevices().some((d) => d.id === first.aggregate), false, `${name}: the old device is gone`);
  }
});

test('an invalid pid and a pid without a process object fail with their reasons', () => {
  for (const { name, tap } of builds) {
    const zero = tap.setAudible(0, true);
    assert.deepEqual([zero.ok, zero.status, zero.reason, zero.aggregateName, zero.tap], [false, -1, 'invalid-pid', 'Ostrel PPTX Audio 0', 0], name);
    assert.equal(tap.setAudible(-7, true).aggregateName, 'Ostrel PPTX Audio -7', name);
    const pid = fakePid();
    const missing = tap.setAudible(pid, true);
    assert.deepEqual([missing.ok, missing.status, missing.reason, missing.tap, missing.processObject],
      [false, BAD_OBJECT, 'process-audio-object-not-ready', 0, 0], name);
    // Records of failed pids are removed by release; unknown pids are not there.
    assert.equal(tap.release(0), true, name);
    assert.equal(tap.release(pid), true, name);
    assert.equal(tap.release(pid), false, name);
    assert.equal(tap.release(fakePid()), false, name);
  }
});

test('the bundle fallback taps the presentation application by bundle id only in the presentation build', () => {
  const pid = fakePid(), other = fakePid();
  platform.addApplication({ pid, bundleId: 'com.microsoft.Powerpoint', name: 'Microsoft PowerPoint' });
  platform.addApplication({ pid: other, bundleId: 'com.example.Keynote', name: 'Keynote' });
  const tapped = presentation.setAudible(pid, true, true);
  assert.deepEqual([tapped.ok, tapped.processObject, tapped.status], [true, 0, 0]);
  const t = platform.audioTaps().find((x) => x.id === tapped.tap);
  assert.deepEqual([t.processes, t.bundleIDs], [[], ['com.microsoft.Powerpoint']]);
  // Another application, no flag, a flag that is not a boolean, or the stream build: the plain failure.
  const cases = [
    ['other application', () => presentation.setAudible(other, true, true)],
    ['no flag', () => presentation.setAudible(fakePid(), true)],
    ['flag not boolean', () => presentation.setAudible(pid, false, 1)],
    ['stream build', () => stream.setAudible(pid, true, true)],
  ];
  for (const [label, call] of cases) {
    const r = call();
    assert.deepEqual([r.ok, r.status, r.reason], [false, BAD_OBJECT, 'process-audio-object-not-ready'], label);
  }
});

test('the two builds keep separate registries but share the per-application UID', () => {
  const pid = fakePid();
  audioProcess(pid);
  const a = presentation.setAudible(pid, true);
  assert.equal(a.ok, true);
  // The stream build's setAudible removes the device the other build made for the same pid.
  const b = stream.setAudible(pid, true);
  assert.equal(b.ok, true);
  assert.equal(b.aggregateUID, a.aggregateUID);
  assert.equal(platform.audioDevices().some((d) => d.id === a.aggregate), false);
  // Each build answers from its own record.
  assert.deepEqual(pick(presentation.setAudible(pid, true)), pick(a));
  assert.equal(stream.release(pid), true);
  assert.equal(stream.release(pid), false);
  assert.equal(presentation.release(pid), true);
});

test('after a failure that left only a tap, asking for the same value makes the device instead of answering ok', () => {
  const pid = fakePid();
  audioProcess(pid);
  platform.audioFailCall('AudioHardwareCreateAggregateDevice', -50);
  const failed = presentation.setAudible(pid, true);
  assert.deepEqual([failed.ok, failed.status, failed.reason, failed.aggregate, failed.aggregateUID], [false, -50, '', 0, '']);
  assert.notEqual(failed.tap, 0, 'the new tap stays in the record');
  const retried = presentation.setAudible(pid, false);
  assert.equal(retried.ok, true);
  const same = presentation.setAudible(pid, true);
  assert.equal(same.ok, true);
  assert.notEqual(same.aggregate, 0);
  platform.audioFailCall('AudioHardwareCreateAggregateDevice', -50);
  const again = presentation.setAudible(pid, false);
  assert.equal(again.ok, false);
  const repaired = presentation.setAudible(pid, false);
  assert.deepEqual([repaired.ok, repaired.aggregateUID], [true, `${vendor}.studio.pptx-audio.${pid}`]);
  assert.notEqual(repaired.aggregate, 0);
  assert.notEqual(repaired.tap, again.tap, 'the lone tap was replaced');
});

test('after cleanup the records keep no dead ids: setAudible makes new objects and release destroys nothing', () => {
  const pid = fakePid(), other = fakePid();
  audioProcess(pid);
  audioProcess(other);
  const first = presentation.setAudible(pid, true);
  presentation.setAudible(other, false);
  assert.equal(presentation.cleanupOrphanedAggregates(), 4);
  const again = presentation.setAudible(pid, true);
  assert.equal(again.ok, true);
  assert.notEqual(again.tap, first.tap);
  assert.notEqual(again.aggregate, first.aggregate);
  assert.ok(platform.audioDevices().some((d) => d.id === again.aggregate), 'a live device again');
  const destroys = platform.audioCallCount('AudioHardwareDestroyAggregateDevice');
  const tapDestroys = platform.audioCallCount('AudioHardwareDestroyProcessTap');
  assert.equal(presentation.release(other), true);
  assert.equal(platform.audioCallCount('AudioHardwareDestroyAggregateDevice'), destroys);
  assert.equal(platform.audioCallCount('AudioHardwareDestroyProcessTap'), tapDestroys);
  assert.equal(presentation.cleanupOrphanedAggregates(), 2);
  assert.equal(presentation.cleanupOrphanedAggregates(), 0);
});

test('cleanup takes a running stream mix down without destroying its ids a second time', async () => {
  const pid = fakePid();
  audioProcess(pid);
  for (const { name, tap } of builds) {
    assert.equal(tap.startStreamPcmMix([pid], false, 'cleanup').ok, true, name);
    await until(() => tap.readStreamPcm(1).frames === 1, `${name}: the mix delivers`);
    assert.equal(tap.cleanupOrphanedAggregates(), 2, name);
    const destroys = ['AudioHardwareDestroyAggregateDevice', 'AudioHardwareDestroyProcessTap'].map(platform.audioCallCount);
    assert.equal(tap.stopStreamPcmMix(), true, name);
    assert.deepEqual(['AudioHardwareDestroyAggregateDevice', 'AudioHardwareDestroyProcessTap'].map(platform.audioCallCount), destroys, name);
    assert.deepEqual([tap.readStreamPcm().frames, tap.readStreamPcm().droppedFrames], [0, 0], name);
  }
});

test('cleanupOrphanedAggregates removes what an earlier Node.js process left behind', () => {
  const pid = fakePid();
  const script = `
    const path = require('node:path');
    const out = ${JSON.stringify(outDir)};
    const platform = require(path.join(out, 'test-native/qrb_platform_testing/qrb_platform_testing.node'));
    const tap = require(path.join(out, 'native/zt_stream_air_audio_tap/zt_stream_air_audio_tap.node'));
    platform.audioAddProcess({ pid: ${pid}, signal: { kind: 'tone' } });
    const r = tap.setAudible(${pid}, false);
    const mix = tap.startStreamPcmMix([${pid}], true, 'left-behind');
    console.log(JSON.stringify({ ok: r.ok, mix: mix.ok }));
    // Killed: a process that ends in order takes its taps and devices down.
    process.kill(process.pid, 'SIGKILL');
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: process.env });
  assert.equal(child.signal, 'SIGKILL', child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), { ok: true, mix: true });
  const left = platform.audioTaps().filter((t) => t.owner === child.pid);
  assert.deepEqual(left.map((t) => t.name).sort(), [`Ostrel PPTX ${pid}`, 'Ostrel Stream PCM']);
  assert.equal(platform.audioDevices().filter((d) => d.owner === child.pid).length, 2);
  // An object of another family stays.
  const foreign = platform.audioAddDevice({ uid: 'com.example.other', name: 'Other', inputChannels: 2 });
  // Both taps and the per-application device; the mix's device is private to
  // the process that made it, so no other process sees it.
  assert.equal(presentation.cleanupOrphanedAggregates(), 3);
  assert.equal(platform.audioTaps().filter((t) => t.owner === child.pid).length, 0);
  assert.deepEqual(platform.audioDevices().filter((d) => d.owner === child.pid).map((d) => [d.name, d.private]),
    [['Ostrel Stream PCM', true]]);
  assert.ok(platform.audioDevices().some((d) => d.id === foreign));
  assert.equal(presentation.cleanupOrphanedAggregates(), 0);
  platform.audioRemoveDevice(foreign);
});

test('listAudioProcesses names processes by their running application', () => {
  const pid = process.pid;
  const object = audioProcess(pid);
  const bare = fakePid();
  audioProcess(bare);
  platform.addApplication({ pid, bundleId: 'org.nodejs.node', name: 'Node' });
  for (const { name, tap } of builds) {
    const list = tap.listAudioProcesses();
    const mine = list.find((p) => p.pid === pid);
    assert.deepEqual(Object.keys(mine), ['pid', 'processObject', 'name', 'bundleId', 'executableName', 'parentPid'], name);
    assert.deepEqual([mine.processObject, mine.name, mine.bundleId, mine.parentPid], [object, 'Node', 'org.nodejs.node', process.ppid], name);
    assert.ok(mine.executableName.startsWith('node'), `${name}: ${mine.executableName}`);
    const other = list.find((p) => p.pid === bare);
    assert.deepEqual([other.name, other.bundleId, other.executableName, other.parentPid], [`Процесс ${bare}`, '', '', 0], name);
  }
});
