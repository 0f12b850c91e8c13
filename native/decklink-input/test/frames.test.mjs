// What an open input does with arriving frames and packets, and how reads
// collect them.
import assert from 'node:assert/strict';
import test from 'node:test';
import { black, cards, code, convert, devices, flatFrame, pattern, platform, send } from './decklink_support.mjs';

const ID = 'decklink:11';

function open(spec = {}) {
  const [index] = devices({ persistentId: 11, ...spec });
  cards.start(ID);
  return index;
}

test.afterEach(() => cards.stop(ID));

test('a 1920x1080 uyvy422 picture comes out planar, byte-identical to ffmpeg yuv422p', () => {
  const index = open();
  const uyvy = pattern(1920, 1080, 'uyvy422');
  const planar = convert(uyvy, 1920, 1080, 'uyvy422', 'yuv422p');
  const before = process.hrtime.bigint() / 1000n;
  send(index, { video: { width: 1920, height: 1080, rowBytes: 3840, bytes: uyvy, streamTimeUs: 5000, durationUs: 20000 } });
  const { video, received } = cards.read(ID, true, false);
  assert.equal(received, 1);
  assert.equal(video.data.length, 4147200);
  assert.ok(video.data.equals(planar), 'planes differ from ffmpeg');
  assert.deepEqual([video.width, video.height, video.duration, video.rec601, video.repaired], [1920, 1080, 20000, false, false]);
  // Stream time on the host's steady clock: the first frame is stamped now.
  assert.ok(video.timestamp >= Number(before) && video.timestamp <= Number(process.hrtime.bigint() / 1000n));
});

test('row padding is skipped; rec601 follows the height', () => {
  const index = open();
  for (const [height, rec601] of [[480, true], [486, true], [576, true], [720, false], [1080, false]]) {
    send(index, { video: { ...flatFrame(8, height, [100, 90, 200], 12), durationUs: 20000 } });
    const { video } = cards.read(ID, true, false);
    assert.equal(video.rec601, rec601, `height ${height}`);
    const expected = Buffer.concat([Buffer.alloc(8 * height, 100), Buffer.alloc(4 * height, 90), Buffer.alloc(4 * height, 200)]);
    assert.ok(video.data.equals(expected), `height ${height}`);
  }
});

test('unusable and no-signal frames are counted and not converted', () => {
  const index = open();
  const good = flatFrame(16, 4, [50, 128, 128]);
  send(index,
    { video: { ...flatFrame(16, 4, [50, 128, 128]), width: 1 } },
    { video: { ...good, width: 4098 } },
    { video: { ...good, height: 0 } },
    { video: { ...good, height: 2161 } },
    { video: { ...good, rowBytes: 31 } },
    { video: { ...good, pixelFormat: 'v210' } },
    { video: { ...good, bytes: null } },
    { video: { ...good, flags: 0x80000000 } });
  const r = cards.read(ID, true, true);
  assert.deepEqual([r.received, r.noSignal, r.video, r.audio], [0, 1, undefined, undefined]);
});

test('the newest frame waits until a read takes it; reads without takeVideo leave it', () => {
  const index = open();
  send(index, { video: { ...flatFrame(16, 4, [60, 128, 128]), streamTimeUs: 0, durationUs: 20000 } },
    { video: { ...flatFrame(16, 4, [70, 128, 128]), streamTimeUs: 20000, durationUs: 20000 } });
  assert.equal(cards.read(ID, false, true).video, undefined);
  const first = cards.read(ID, true, false);
  assert.equal(first.video.data[0], 70, 'the newer frame replaced the unread one');
  assert.equal(first.received, 2);
  assert.equal(cards.read(ID, true, false).video, undefined, 'a frame is given once');
});

test('audio packets queue up to twelve, oldest dropped; bad packets are dropped', () => {
  const index = open();
  for (let i = 0; i < 13; i++) {
    const bytes = Buffer.alloc(4 * 480, i);
    send(index, { audio: { frames: 480, bytes, packetTimeUs: i * 10000 } });
  }
  send(index, { audio: { frames: 0, bytes: Buffer.alloc(4), packetTimeUs: 0 } },
    { audio: { frames: 4801, bytes: Buffer.alloc(4 * 4801), packetTimeUs: 0 } },
    { audio: { frames: 10, bytes: null, packetTimeUs: 0 } },
    { audio: { frames: 10, bytes: Buffer.alloc(40) } });
  const { audio } = cards.read(ID, false, true);
  assert.equal(audio.length, 12);
  assert.deepEqual(audio.map((p) => p.data[0]), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  assert.ok(audio.every((p) => p.frames === 480 && p.data.length === 1920));
  // One time base: packet times keep their spacing on the host clock.
  assert.equal(audio[11].timestamp - audio[0].timestamp, 110000);
  assert.equal(cards.read(ID, false, true).audio, undefined);
});

test('a device without embedded audio never returns audio', () => {
  const index = open({ maxAudioChannels: 1 });
  send(index, { audio: { frames: 480, bytes: Buffer.alloc(1920), packetTimeUs: 0 } },
    { video: { ...flatFrame(16, 4, [60, 128, 128]), durationUs: 20000 }, audio: { frames: 480, bytes: Buffer.alloc(1920), packetTimeUs: 0 } });
  const r = cards.read(ID, true, true);
  assert.deepEqual([r.audio, r.received], [undefined, 1]);
});

test('an announced format is applied by the next read, which re-bases time', () => {
  const index = open({ displayModes: ['Hp50', 'Hp59', 'Hp60'] });
  send(index, { video: { ...flatFrame(16, 4, [60, 128, 128]), streamTimeUs: 0, durationUs: 20000 } },
    { audio: { frames: 480, bytes: Buffer.alloc(1920), packetTimeUs: 0 } });
  platform.decklinkAnnounceFormat(index, 'Hp59');
  assert.ok(platform.decklinkWaitDelivered(10));
  const r = cards.read(ID, true, true);
  assert.equal(r.mode, code('Hp59'));
  assert.deepEqual([r.video, r.audio], [undefined, undefined], 'what came in the old format is dropped');
  const state = platform.decklinkInputState(index);
  assert.equal(state.videoMode, code('Hp59'));
  assert.deepEqual(state.calls.slice(-4), ['PauseStreams', 'EnableVideoInput', 'FlushStreams', 'StartStreams']);
});

test('a format switch that fails is reported and tried again by the next read', () => {
  const index = open({ displayModes: ['Hp50', 'Hp60'] });
  platform.decklinkAnnounceFormat(index, 'Hp60');
  assert.ok(platform.decklinkWaitDelivered(10));
  platform.decklinkFailNext('EnableVideoInput', 0x80000008 | 0);
  assert.throws(() => cards.read(ID, true, true), { message: 'DeckLink не переключил входной формат (0x80000008)' });
  assert.equal(platform.decklinkInputState(index).videoMode, code('Hp50'));
  const r = cards.read(ID, true, true);
  assert.equal(r.mode, code('Hp60'), 'the switch was retried');
  assert.equal(platform.decklinkInputState(index).streamsStarted, true);
  send(index, { video: { ...flatFrame(16, 4, [60, 128, 128]), durationUs: 16667 } });
  assert.equal(cards.read(ID, true, false).received, 1, 'frames flow again');
});

test('on the HDMI input of an UltraStudio Recorder 3G a lone black frame is repaired', () => {
  const index = open({ modelName: 'UltraStudio Recorder 3G', videoInputConnection: 2, displayModes: ['Hp50'] });
  const frame = (yuv, t) => ({ video: { ...flatFrame(16, 4, yuv), streamTimeUs: t, durationUs: 20000 } });
  assert.equal(cards.read(ID, false, false).repairEnabled, true);
  send(index, frame([80, 128, 128], 0), frame(black, 20000), frame([90, 128, 128], 40000));
  // The readable frame is the one that arrived two frame periods earlier.
  let r = cards.read(ID, true, false);
  assert.equal(r.video.data[0], 80);
  send(index, frame([100, 128, 128], 60000));
  r = cards.read(ID, true, false);
  assert.deepEqual([r.video.repaired, r.video.data[0], r.repairedFrames], [true, 80, 1]);
  const firstStamp = r.video.timestamp;
  // A no-signal frame makes the held frame readable at once and clears the repair.
  send(index, { video: { ...flatFrame(16, 4, black), flags: 0x80000000 } });
  r = cards.read(ID, true, false);
  assert.deepEqual([r.video.data[0], r.video.timestamp - firstStamp, r.noSignal], [100, 40000, 1]);
});

test('other devices and modes run without the repair', () => {
  open({ modelName: 'UltraStudio Recorder 3G', videoInputConnection: 1 });
  assert.equal(cards.read(ID, false, false).repairEnabled, false, 'not the HDMI input');
  cards.stop(ID);
  open({ modelName: 'UltraStudio Recorder 3G', videoInputConnection: 2, displayModes: ['Hi50'] });
  assert.equal(cards.read(ID, false, false).repairEnabled, false, 'not a 1080p mode');
});
