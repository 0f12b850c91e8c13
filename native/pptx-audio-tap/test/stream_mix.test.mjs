// The stream PCM mix of both builds: start results and UID rules, the ring
// overwriting when full with the drops counted, the reader's chunk sizes,
// and the builds' different treatment of out-of-range values.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { until, writeFloatWav } from '../../audio-capture/test/audio_support.mjs';
import { audioProcess, builds, fakePid, platform, presentation, resetSystem, stream, vendor } from './app_tap_support.mjs';

const floatStereo = { sampleRate: 48000, channels: 2, bits: 32, float: true, interleaved: true };

afterEach(() => {
  platform.audioSetClockSpeed(1);
  resetSystem();
  presentation.cleanupOrphanedAggregates();
});

const mixDevice = () => platform.audioDevices().find((d) => d.aggregate && d.name === 'Ostrel Stream PCM');

test('readStreamPcm before any mix answers no frames at 48000 Hz', () => {
  for (const { name, tap } of builds) {
    const r = tap.readStreamPcm();
    assert.deepEqual(Object.keys(r), ['ok', 'frames', 'channels', 'sampleRate', 'pcmFloat32', 'droppedFrames'], name);
    assert.deepEqual([r.ok, r.frames, r.channels, r.sampleRate, r.pcmFloat32.length, r.droppedFrames], [true, 0, 2, 48000, 0, 0], name);
  }
});

test('startStreamPcmMix refuses what it cannot tap', () => {
  for (const { name, tap } of builds) {
    assert.throws(() => tap.startStreamPcmMix(5), { name: 'TypeError', message: 'process id array is required' }, name);
    assert.throws(() => tap.startStreamPcmMix(), { name: 'TypeError', message: 'process id array is required' }, name);
    assert.deepEqual(tap.startStreamPcmMix([]), { ok: false, reason: 'process-audio-object-not-ready' }, name);
    assert.deepEqual(tap.startStreamPcmMix([fakePid(), 'x', null]), { ok: false, reason: 'process-audio-object-not-ready' }, name);
    const pid = fakePid();
    audioProcess(pid);
    platform.audioFailCall('AudioHardwareCreateProcessTap', -66);
    assert.deepEqual(tap.startStreamPcmMix([pid]), { ok: false, status: -66, reason: 'process-tap-create-failed' }, name);
    platform.audioFailCall('AudioObjectGetPropertyData/tmft', -67);
    assert.deepEqual(tap.startStreamPcmMix([pid]), { ok: false, reason: 'process-tap-format-failed' }, name);
    platform.audioFailCall('AudioObjectGetPropertyData/tuid', -68);
    assert.deepEqual(tap.startStreamPcmMix([pid]), { ok: false, reason: 'process-tap-uid-failed' }, name);
    assert.equal(platform.audioTaps().filter((t) => t.name === 'Ostrel Stream PCM').length, 0, `${name}: failed starts leave nothing`);
  }
});

test('the mix aggregate UID: the name in the presentation build, the name and a UUID in the stream build', () => {
  const pid = fakePid(), pid2 = fakePid();
  const object = audioProcess(pid);
  audioProcess(pid2);
  platform.audioSetDefaultTapFormat(floatStereo);
  const started = presentation.startStreamPcmMix([pid, pid2, pid], 1, 'show');
  assert.deepEqual(started, {
    ok: true, status: 0, sampleRate: 48000, channels: 2, formatFlags: 9, bitsPerChannel: 32, bytesPerFrame: 8,
    processes: 3, exclusiveToSelectedProcesses: true,
  });
  const tapInfo = platform.audioTaps().find((t) => t.name === 'Ostrel Stream PCM');
  assert.deepEqual([tapInfo.private, tapInfo.muteBehavior, tapInfo.processes.length, tapInfo.processes[0]], [false, 2, 3, object]);
  const first = mixDevice();
  assert.deepEqual([first.uid, first.private], [`${vendor}.studio.stream-pcm.show`, true]);
  // A device left with that UID (here by the other build's registry) is removed first.
  presentation.startStreamPcmMix([pid], false, 42);
  assert.equal(mixDevice().uid, `${vendor}.studio.stream-pcm.main`);
  assert.equal(platform.audioTaps().find((t) => t.name === 'Ostrel Stream PCM').muteBehavior, 0);
  assert.equal(presentation.stopStreamPcmMix(), true);
  assert.equal(mixDevice(), undefined);

  const uuid = '[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}';
  stream.startStreamPcmMix([pid], false, 'show');
  const a = mixDevice().uid;
  assert.match(a, new RegExp(`^${vendor.replace(/\./g, '\\.')}\\.studio\\.stream-pcm\\.show\\.${uuid}$`));
  stream.startStreamPcmMix([pid], false, 'show');
  const b = mixDevice().uid;
  assert.notEqual(a, b);
  stream.startStreamPcmMix([pid], false, '');
  assert.match(mixDevice().uid, new RegExp(`\\.stream-pcm\\.\\.${uuid}$`));
  assert.equal(stream.releaseAll(), true);
  assert.equal(mixDevice(), undefined, 'releaseAll takes the mix down');
});

test('the two builds run stream mixes of their own at once', async () => {
  const pid = fakePid();
  audioProcess(pid);
  platform.audioSetDefaultTapFormat(floatStereo);
  assert.equal(presentation.startStreamPcmMix([pid], false, 'one').ok, true);
  assert.equal(stream.startStreamPcmMix([pid], false, 'two').ok, true);
  assert.equal(platform.audioDevices().filter((d) => d.name === 'Ostrel Stream PCM').length, 2);
  for (const tap of [presentation, stream]) await until(() => tap.readStreamPcm(1).frames === 1, 'frames of each mix');
  presentation.stopStreamPcmMix();
  assert.equal(presentation.readStreamPcm().frames, 0);
  await until(() => stream.readStreamPcm(1).frames === 1, 'the other mix goes on');
  assert.equal(platform.audioDevices().filter((d) => d.name === 'Ostrel Stream PCM').length, 1);
});

test('maxFrames is clamped to 1 .. 8192 and defaults to 1024', async () => {
  const pid = fakePid();
  audioProcess(pid);
  platform.audioSetDefaultTapFormat(floatStereo);
  // A full ring with the clock held still: every read finds more frames
  // than it may take, however slowly this machine filled the ring.
  const written = await overfill(presentation, pid);
  let taken = 0;
  for (const [asked, most] of [[0, 1], [-5, 1], [1, 1], ['many', 1024], [undefined, 1024], [100000, 8192]]) {
    const r = presentation.readStreamPcm(asked);
    assert.equal(r.frames, most, String(asked));
    assert.equal(r.pcmFloat32.length, 8 * r.frames, String(asked));
    taken += r.frames;
  }
  let rest = 0;
  for (let r; (r = presentation.readStreamPcm(8192)).frames > 0;) rest += r.frames;
  assert.equal(taken + rest, 192000, 'the reads and the rest make up one ring');
  assert.equal(presentation.readStreamPcm().droppedFrames, written - 192000, 'what the ring could not hold is dropped');
});

// Runs the mix fast until well over a ring's worth was written, then almost
// stops the clock so the count of written frames holds still.
async function overfill(tap, pid) {
  platform.audioSetClockSpeed(50);
  assert.equal(tap.startStreamPcmMix([pid]).ok, true);
  await until(() => mixDevice()?.cycles * mixDevice()?.bufferFrames > 230000, 'the ring to overflow', 6000);
  platform.audioSetClockSpeed(0.001);
  await delay(100);
  const d = mixDevice();
  return d.cycles * d.bufferFrames;
}

test('a full ring overwrites its oldest frames; the reader skips them and counts them', async () => {
  for (const { name, tap } of builds) {
    const pid = fakePid();
    audioProcess(pid);
    platform.audioSetDefaultTapFormat(floatStereo);
    const written = await overfill(tap, pid);
    const first = tap.readStreamPcm(8192);
    assert.equal(first.droppedFrames, written - 192000, name);
    let total = first.frames;
    for (let r; (r = tap.readStreamPcm(8192)).frames > 0;) total += r.frames;
    assert.equal(total, 192000, `${name}: exactly one ring's worth is left`);
    assert.equal(tap.readStreamPcm().droppedFrames, written - 192000, `${name}: no further drops`);
    tap.stopStreamPcmMix();
    assert.deepEqual([tap.readStreamPcm().frames, tap.readStreamPcm().droppedFrames], [0, 0], `${name}: stop empties the ring`);
    platform.audioSetClockSpeed(1);
  }
});

test('out-of-range values pass in the presentation build and become 0 in the stream build', async () => {
  const wav = writeFloatWav('range.wav', [[20, 16], [Infinity, -16], [-20, 0.5], [NaN, 1]]);
  const expected = {
    presentation: [[20, 16], [Infinity, -16], [-20, 0.5], [NaN, 1]],
    stream: [[0, 16], [0, -16], [0, 0.5], [0, 1]],
  };
  platform.audioSetDefaultTapFormat(floatStereo);
  for (const { name, tap } of builds) {
    const pid = fakePid();
    const object = platform.audioAddProcess({ pid, signal: { kind: 'wav', path: wav, loop: true } });
    assert.equal(tap.startStreamPcmMix([pid]).ok, true, name);
    const r = await until(() => { const c = tap.readStreamPcm(4); return c.frames === 4 && c; }, `${name} frames`);
    const s = new Float32Array(r.pcmFloat32.buffer, r.pcmFloat32.byteOffset, 8);
    const frames = [[s[0], s[1]], [s[2], s[3]], [s[4], s[5]], [s[6], s[7]]];
    // The loop may start at any of the four frames.
    const start = expected[name].findIndex((f) => Object.is(f[1], frames[0][1]));
    assert.notEqual(start, -1, `${name}: ${JSON.stringify(frames)}`);
    for (let i = 0; i < 4; ++i) assert.deepEqual(frames[i], expected[name][(start + i) % 4], `${name} frame ${i}`);
    tap.stopStreamPcmMix();
    platform.audioRemoveProcess(object);
  }
});
