// The encoder's interface: options, lifecycle, pacing counters, the packet
// queue's bound and the submit checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encoder, feed, inRealTime, stopAndDrain } from './encoder_support.mjs';
import { hostTexture, pattern, relayModule, vt, waitFor } from './relay_support.mjs';

const base = { width: 1920, height: 1080, fps: 30, videoBitrateKbps: 6000 };

test('options are checked in order and out-of-range numbers are refused', () => {
  const cases = [
    [undefined, 'VIDEO_ENCODER_PROFILE_INVALID'],
    [{ ...base, hardwareAcceleration: null }, 'VIDEO_ENCODER_ACCELERATION_INVALID'],
    [{ ...base, hardwareAcceleration: 'gpu', videoCodec: 'vp9' }, 'VIDEO_ENCODER_ACCELERATION_INVALID'],
    [{ ...base, videoCodec: 'vp9' }, 'VIDEO_ENCODER_CODEC_INVALID'],
    [{ ...base, videoCodec: 7, width: 0 }, 'VIDEO_ENCODER_CODEC_INVALID'],
    ...[{ width: 7682 }, { width: 7681 }, { height: 4322 }, { height: 1079 }, { fps: 0 }, { fps: 61 },
      { videoBitrateKbps: 0 }, { videoBitrateKbps: 200001 }, { width: undefined }]
      .map((bad) => [{ ...base, ...bad }, 'VIDEO_ENCODER_PROFILE_INVALID']),
  ];
  for (const [options, code] of cases) {
    assert.throws(() => relayModule.createVideoEncoder(options), { name: 'Error', message: code }, JSON.stringify(options));
  }
});

test('a new encoder reports its options and zero counters; setVideoBitrateKbps needs a running encoder', () => {
  const d = relayModule.createVideoEncoder({ ...base, hardwareAcceleration: undefined }).diagnostics();
  assert.deepEqual(d, {
    hardware: false, requestedBackend: 'hardware', videoCodec: 'h264', videoBitrateKbps: 6000,
    input: 0, scheduled: 0, encoded: 0, repeatedInput: 0, discardedInput: 0, peakBufferedInputs: 0,
    peakPending: 0, queuedPackets: 0, firstInputUs: 0, originUs: 0, stopUs: 0, maxLatenessUs: 0,
  });
  const enc = relayModule.createVideoEncoder(base);
  assert.equal(enc.setVideoBitrateKbps(1000), false);
  assert.deepEqual(enc.poll(), []);
  const host = hostTexture(16, 16, pattern);
  assert.throws(() => enc.submit(host.textureInfo(), 1, true), { message: 'VIDEO_ENCODER_PIXEL_POOL_FULL' });
  host.release();
});

test('submit checks its arguments in order', async () => {
  const enc = encoder({});
  await enc.prepare();
  const host = hostTexture(32, 32, pattern);
  const info = host.textureInfo();
  const cases = [
    [[info, 1], 'VIDEO_ENCODER_FRAME_REQUIRED'],
    [[info, '1', true], 'VIDEO_ENCODER_FRAME_REQUIRED'],
    [[null, 1, true], 'VIDEO_ENCODER_FRAME_REQUIRED'],
    [[{ ...info, pixelFormat: 'BGRA' }, 1, true], 'VIDEO_ENCODER_FRAME_FORMAT'],
    [[{ ...info, handle: undefined }, 1, true], 'VIDEO_ENCODER_FRAME_FORMAT'],
    [[{ ...info, handle: { ioSurface: new Uint32Array(2) } }, 1, true], 'VIDEO_ENCODER_SURFACE_REQUIRED'],
    [[{ ...info, handle: { ioSurface: Buffer.alloc(8) } }, 1, true], 'VIDEO_ENCODER_FRAME_BOUNDS'],
    [[{ ...info, visibleRect: { x: -1, y: 0, width: 8, height: 8 } }, 1, true], 'VIDEO_ENCODER_FRAME_BOUNDS'],
    [[{ ...info, visibleRect: { width: 1, height: 8 } }, 1, true], 'VIDEO_ENCODER_FRAME_BOUNDS'],
    [[{ ...info, visibleRect: { x: 30, width: 4, height: 8 } }, 1, true], 'VIDEO_ENCODER_FRAME_BOUNDS'],
  ];
  for (const [args, code] of cases) {
    assert.throws(() => enc.submit(...args), { name: 'Error', message: code }, code);
  }
  // visibleRect wins over a codedSize that would not fit.
  await enc.submit({ ...info, codedSize: { width: 99, height: 99 }, visibleRect: { width: 16, height: 16 } }, 1, true);
  await enc.stop();
  host.release();
});

test('a second prepare is refused and starts no second pacing thread', async () => {
  const enc = encoder({});
  const first = enc.prepare();
  await assert.rejects(enc.prepare(), { message: 'VIDEO_ENCODER_ALREADY_PREPARED' });
  await first;
  await assert.rejects(enc.prepare(), { message: 'VIDEO_ENCODER_ALREADY_PREPARED' });
  const host = hostTexture(320, 180, pattern);
  const packets = await feed(enc, { rate: 30, seconds: 0.5, texture: () => host.textureInfo() });
  await stopAndDrain(enc, packets);
  packets.forEach((p, i) => i && assert.ok(p.timestampUs > packets[i - 1].timestampUs, 'one clock, no duplicates'));
  assert.equal(packets.length, enc.diagnostics().scheduled);
  host.release();
});

test('a prepare after stop, and a hardware or software mismatch, fail with VIDEO_ENCODER_PROFILE_UNAVAILABLE', async () => {
  const stopped = encoder({});
  await stopped.stop();
  await assert.rejects(stopped.prepare(), { message: 'VIDEO_ENCODER_PROFILE_UNAVAILABLE' });
  vt.setHardwareAvailable(false);
  try {
    const mismatch = encoder({});
    await assert.rejects(mismatch.prepare(), { message: 'VIDEO_ENCODER_PROFILE_UNAVAILABLE' });
    await mismatch.stop();
    const software = encoder({ hardwareAcceleration: 'software' });
    await software.prepare();
    assert.equal(software.diagnostics().hardware, false);
    assert.equal(software.diagnostics().requestedBackend, 'software');
    await software.stop();
  } finally {
    vt.reset();
  }
  const hardware = encoder({});
  await hardware.prepare();
  assert.equal(hardware.diagnostics().hardware, true);
  assert.equal(hardware.setVideoBitrateKbps(499), false);
  assert.equal(hardware.setVideoBitrateKbps(500), true);
  assert.equal(hardware.setVideoBitrateKbps(500), true);
  assert.equal(hardware.diagnostics().videoBitrateKbps, 500);
  await hardware.stop();
  await hardware.stop();
  assert.equal(hardware.setVideoBitrateKbps(600), false);
  assert.equal(vt.liveSessionCount(), 0);
});

test('a stop while the prepare runs ends the encoder either way and leaves no session', async () => {
  for (let i = 0; i < 3; i++) {
    const enc = encoder({});
    const prepared = enc.prepare().then(() => 'prepared', (error) => error.message);
    await enc.stop();
    assert.ok(['prepared', 'VIDEO_ENCODER_PROFILE_UNAVAILABLE'].includes(await prepared));
    await enc.stop();
    assert.equal(vt.liveSessionCount(), 0);
    assert.equal(enc.setVideoBitrateKbps(1000), false);
  }
});

test('inputs at 60 fps into a 30 fps encoder: about every second one is discarded', (t) => inRealTime(t, async () => {
  const enc = encoder({ fps: 30 });
  await enc.prepare();
  const host = hostTexture(320, 180, pattern);
  const packets = await feed(enc, { rate: 60, seconds: 2, texture: () => host.textureInfo() });
  await stopAndDrain(enc, packets);
  const d = enc.diagnostics();
  assert.equal(packets.length, d.scheduled);
  // Every input is encoded once, repeated, discarded or still queued at the stop.
  const leftOver = d.input - d.discardedInput - (d.scheduled - d.repeatedInput);
  assert.ok(leftOver >= 0 && leftOver <= 8, JSON.stringify(d));
  assert.ok(d.discardedInput >= d.input * 0.2, JSON.stringify(d));
  host.release();
}));

test('a host that stops polling fails the encoder with VIDEO_ENCODER_PACKET_QUEUE_FULL at 120 packets', async () => {
  const enc = encoder({ width: 64, height: 64, fps: 60 });
  await enc.prepare();
  const host = hostTexture(64, 64, pattern);
  await enc.submit(host.textureInfo(), 1, true);
  // With one input the clock keeps encoding it again.
  await waitFor('the queue to fill', () => enc.diagnostics().encoded >= 120, 20000);
  // The failure ends the frame clock: wait until it stands still.
  let last = -1;
  let since = Date.now();
  await waitFor('the clock to stop', () => {
    const { scheduled } = enc.diagnostics();
    if (scheduled !== last) [last, since] = [scheduled, Date.now()];
    return Date.now() - since > 600;
  }, 20000);
  const d = enc.diagnostics();
  assert.equal(d.encoded, 120);
  assert.equal(d.queuedPackets, 120);
  assert.ok(d.repeatedInput >= 119);
  assert.throws(() => enc.poll(1000), { message: 'VIDEO_ENCODER_PACKET_QUEUE_FULL' });
  // An input dropped because the encoder failed still resolves; it is not reported as taken.
  assert.equal(await enc.submit(host.textureInfo(), 2, true), undefined);
  assert.equal(enc.diagnostics().input, 1);
  await enc.stop();
  host.release();
});

test('poll answers at most max packets, 1 for 0 or none, at most 120', async () => {
  const enc = encoder({ width: 64, height: 64, fps: 60 });
  await enc.prepare();
  const host = hostTexture(64, 64, pattern);
  await enc.submit(host.textureInfo(), 1, true);
  await waitFor('packets', () => enc.diagnostics().queuedPackets >= 6);
  assert.equal(enc.poll().length, 1);
  assert.equal(enc.poll(0).length, 1);
  assert.equal(enc.poll(2).length, 2);
  await enc.stop();
  const rest = enc.poll(1000);
  assert.ok(rest.length >= 2 && rest.length <= 120);
  assert.deepEqual(enc.poll(5), []);
  host.release();
});

test('conversions still on the GPU when the encoder stops resolve; their inputs are not taken', async () => {
  const enc = encoder({});
  await enc.prepare();
  const host = hostTexture(320, 180, pattern);
  const conversions = [];
  vt.holdGpu(true);
  try {
    for (let n = 1; n <= 6; n++) conversions.push(enc.submit(host.textureInfo(), n, true));
    await enc.stop();
  } finally {
    vt.holdGpu(false);
  }
  const settled = await Promise.allSettled(conversions);
  assert.deepEqual(settled.map((r) => r.reason?.message ?? r.status), Array(6).fill('fulfilled'));
  assert.equal(enc.diagnostics().input, 0);
  assert.equal(enc.diagnostics().scheduled, 0);
  host.release();
});

test('frame numbers beyond the 64-bit range saturate: +1e300 and -1e300 are two distinct inputs', async () => {
  const enc = encoder({ width: 64, height: 64, fps: 60 });
  await enc.prepare();
  const host = hostTexture(64, 64, pattern);
  const packets = [];
  const paced = (count) => {
    packets.push(...enc.poll(120));
    return enc.diagnostics().scheduled >= count;
  };
  await enc.submit(host.textureInfo(), 1e300, true);
  await waitFor('the first input to be encoded', () => paced(1));
  await enc.submit(host.textureInfo(), -1e300, true);
  const before = enc.diagnostics().scheduled;
  await waitFor('a frame after the second input', () => paced(before + 1));
  await stopAndDrain(enc, packets);
  const d = enc.diagnostics();
  assert.equal(d.input, 2);
  assert.equal(d.repeatedInput, d.scheduled - 2, JSON.stringify(d));
  host.release();
});
