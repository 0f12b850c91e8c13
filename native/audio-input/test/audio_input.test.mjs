import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { platform, loadNative, fourCC, until } from '../../audio-capture/test/audio_support.mjs';

const input = loadNative('qrb_audio_input');
platform.audioSetClockSpeed(4);
after(() => platform.audioSetClockSpeed(1));

const amplitude = (c) => 0.1 + 0.02 * c;
const frequency = (c) => 100 + 50 * c;
const tones = (n) => Array.from({ length: n }, (_, c) => ({ kind: 'tone', frequency: frequency(c), amplitude: amplitude(c) }));

function device(uid, channels, extra = {}) {
  return platform.audioAddDevice({ uid, name: `Console ${channels}`, inputChannels: channels, inputSignals: tones(channels), ...extra });
}

// Reads until `frames` frames arrived, checking positions run on.
async function collect(id, frames) {
  const chunks = [];
  let got = 0, next;
  while (got < frames) {
    const r = input.read(id);
    if (r.frames === 0) { await new Promise((f) => setTimeout(f, 5)); continue; }
    if (next !== undefined) assert.equal(r.position, next, 'positions run on');
    assert.equal(r.samples.length, r.frames * r.channels);
    chunks.push(r);
    got += r.frames;
    next = r.position + r.frames;
  }
  return chunks;
}

test('devices with 1, 2 and 32 channels deliver every channel; 64 are refused', async () => {
  assert.deepEqual(Object.keys(input), ['list', 'start', 'read', 'stop']);
  const ids = { 1: device('in-1', 1), 2: device('in-2', 2), 32: device('in-32', 32), 64: device('in-64', 64) };
  const speakers = platform.audioAddDevice({ uid: 'out-only', name: 'Speakers', outputChannels: 2 });
  const listed = input.list();
  assert.ok(!listed.some((d) => d.id === 'out-only'), 'a device without inputs is not listed');
  for (const n of [1, 2, 32, 64]) assert.deepEqual({ ...listed.find((d) => d.id === `in-${n}`) }, { id: `in-${n}`, name: `Console ${n}`, channels: n });

  for (const n of [1, 2, 32]) {
    assert.deepEqual({ ...input.start(`in-${n}`) }, { id: `in-${n}`, channels: n, sampleRate: 48000 });
    const chunks = await collect(`in-${n}`, 2048);
    for (const r of chunks)
      for (let f = 0; f < r.frames; f += 97)
        for (let c = 0; c < n; ++c) {
          const want = amplitude(c) * Math.sin(2 * Math.PI * frequency(c) * (r.position + f) / 48000);
          assert.ok(Math.abs(r.samples[f * n + c] - want) < 1e-5, `${n} channels: channel ${c} of frame ${r.position + f}`);
        }
    input.stop(`in-${n}`);
    assert.throws(() => input.read(`in-${n}`), { message: 'Аудиовход остановлен.' });
  }
  assert.throws(() => input.start('in-64'), { message: 'Поддерживаются устройства с 1–32 входными каналами.' });
  assert.throws(() => input.start('out-only'), { message: 'Поддерживаются устройства с 1–32 входными каналами.' });
  assert.throws(() => input.start('no-such-device'), { message: 'Аудиоустройство отключено.' });
  assert.throws(() => input.start('in-1', 2), { message: 'Выберите аудиоустройство.' });
  assert.throws(() => input.start(), { message: 'Выберите аудиоустройство.' });
  assert.throws(() => input.read(), { message: 'Не указан вход.' });
  assert.equal(input.stop(7), undefined);
  Object.values(ids).forEach((id) => platform.audioRemoveDevice(id));
  platform.audioRemoveDevice(speakers);
});

test('a second start of a running device starts nothing; a full read is 1024 frames', async () => {
  const id = device('in-twice', 2);
  const starts = () => platform.audioCallCount('AVAudioEngine.startAndReturnError');
  const before = starts();
  const first = input.start('in-twice');
  assert.deepEqual({ ...input.start('in-twice') }, { ...first });
  assert.equal(starts(), before + 1);
  await until(() => platform.audioDevices().find((d) => d.id === id).cycles >= 4, 'more than 1024 frames');
  const r = input.read('in-twice');
  assert.equal(r.frames, 1024);
  assert.equal(r.samples.length, 2048);
  assert.ok(r.callbacks >= 4);
  input.stop('in-twice');
  platform.audioRemoveDevice(id);
});

test('formats and failures the input refuses', () => {
  const interleaved = device('in-interleaved', 2, { inputFormat: { sampleRate: 48000, channels: 2, bits: 32, float: true, interleaved: true } });
  const int16 = device('in-int16', 2, { inputFormat: { sampleRate: 48000, channels: 2, bits: 16, float: false, interleaved: false } });
  const slow = device('in-4k', 1, { sampleRate: 4000, inputFormat: { sampleRate: 4000, channels: 1, bits: 32, float: true, interleaved: false } });
  for (const uid of ['in-interleaved', 'in-int16', 'in-4k'])
    assert.throws(() => input.start(uid), { message: 'Не поддерживается формат входа пульта.' }, uid);
  const good = device('in-good', 2);
  platform.audioFailCall('AudioUnitSetProperty', fourCC('!dev'));
  assert.throws(() => input.start('in-good'), { message: 'Не удалось выбрать вход пульта.' });
  platform.audioFailCall('AVAudioEngine.startAndReturnError', fourCC('what'));
  assert.throws(() => input.start('in-good'), { message: 'The operation couldn’t be completed.' });
  assert.throws(() => input.read('in-good'), { message: 'Аудиовход остановлен.' }, 'nothing stays after a failed start');
  assert.equal(input.start('in-good').channels, 2);
  input.stop('in-good');
  [interleaved, int16, slow, good].forEach((d) => platform.audioRemoveDevice(d));
});

test('deliveries whose buffers do not match are checked before copying', async () => {
  const id = device('in-faulty', 4, { bufferFrames: 256 });
  input.start('in-faulty');
  let stored = 0;
  const read = () => {
    const r = input.read('in-faulty');
    stored += r.frames;
    return r;
  };
  const next = async () => {
    for (;;) {
      const r = read();
      if (r.frames) return r;
      await new Promise((f) => setTimeout(f, 5));
    }
  };
  await next();

  platform.audioSetDeliveryFault(id, -1, 0);  // three buffers for four channels
  const setAt = read().callbacks;
  await until(() => read().callbacks >= setAt + 2, 'the deliveries rendered before the fault');
  let r = read();
  while (r.frames) r = read();
  const callbacks = r.callbacks;
  let frames = 0;
  await until(() => { r = read(); frames += r.frames; return r.callbacks > callbacks + 3; }, 'deliveries');
  assert.equal(frames, 0, 'a delivery with the wrong buffer count stores nothing');

  platform.audioSetDeliveryFault(id, 0, 100 * 4);  // the last buffer holds 100 of 256 frames
  r = await next();
  while (r.frames !== 100) r = await next();  // the first short delivery
  for (let k = 0; k < 3; ++k) {
    const n = await next();
    assert.equal(n.frames, 100, 'only the frames every buffer holds are stored');
    assert.equal(n.position, r.position + 256, 'the frames a buffer lacked use up their positions');
    r = n;
  }
  platform.audioSetDeliveryFault(id, 0, 0);
  while (r.frames !== 256) r = await next();  // whole deliveries again
  while (r.frames) { const n = read(); if (!n.frames) break; r = n; }
  assert.equal(r.position + r.frames - stored, r.droppedFrames, 'every frame handed over is stored or counted as dropped; refused deliveries used up none');
  assert.ok(r.droppedFrames >= 3 * 156);
  input.stop('in-faulty');
  platform.audioRemoveDevice(id);
});
