// Real encodes: the polled packets written out as Annex B and as MP4 with the
// packets' own configuration record, decoded by ffprobe and ffmpeg.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { annexB, firstFrameYuv, mp4, probeFile } from './encoded_stream.mjs';
import { BehindRealTime, F, encoder, feed, inRealTime, stopAndDrain, withTempDir } from './encoder_support.mjs';
import { hostTexture, pattern } from './relay_support.mjs';

function checkTimeline(packets, originUs, fps) {
  packets.forEach((p, i) => {
    assert.equal(p.timestampUs, originUs + F(i, fps), `timestamp of frame ${i}`);
    assert.equal(p.durationUs, Math.round(1000000 / fps));
  });
}

function checkDecoded(file, format, packets, { codec, width, height, profile }) {
  const { stream, frames } = probeFile(file, format);
  assert.equal(stream.codec_name, codec);
  assert.equal(stream.profile, profile);
  assert.deepEqual([stream.width, stream.height, stream.pix_fmt], [width, height, 'yuv420p']);
  assert.deepEqual([stream.color_range, stream.color_space, stream.color_primaries, stream.color_transfer],
    ['tv', 'bt709', 'bt709', 'bt709']);
  assert.equal(Number(stream.nb_read_frames), packets.length, `${format ?? 'mp4'}: every packet decodes`);
  assert.deepEqual(frames.map((f) => f.key_frame === 1), packets.map((p) => p.keyFrame));
}

// The packets as an Annex B stream and as an MP4 decoded through their
// own configuration record: both decode to the same frames.
function checkFiles(packets, facts) {
  return withTempDir((dir) => {
    const elementary = path.join(dir, `stream.${facts.codec}`);
    const file = path.join(dir, 'stream.mp4');
    writeFileSync(elementary, annexB(packets, facts.codec));
    writeFileSync(file, mp4(packets, facts.codec, facts.width, facts.height));
    checkDecoded(elementary, facts.codec, packets, facts);
    checkDecoded(file, undefined, packets, facts);
  });
}

function keyIndices(packets) {
  return packets.flatMap((p, i) => (p.keyFrame ? [i] : []));
}

test('1080p60 H.264 fed at 30 fps: a gapless 60 fps timeline, key frames, and files that decode', (t) =>
  inRealTime(t, encode1080p60, 3));

async function encode1080p60() {
  const enc = encoder({ width: 1920, height: 1080, fps: 60, videoBitrateKbps: 6000, gopSeconds: 0.5 });
  await enc.prepare();
  // A still picture with one block that moves: cheap to encode, so the test
  // keeps up on a small, busy machine.
  const still = (shift) => (x, y) => (x >= 800 + shift && x < 864 + shift && y >= 500 && y < 564
    ? [255, 255, 255] : [x >> 3, y >> 2, 96]);
  const textures = [hostTexture(1920, 1080, still(0)), hostTexture(1920, 1080, still(64))];
  try {
    let requested = null;
    const packets = await feed(enc, {
      rate: 30,
      seconds: 1.2,
      texture: (n) => textures[n % 2].textureInfo(),
      during: (n) => {
        if (n !== 18) return;
        const before = enc.diagnostics().scheduled;
        enc.requestKeyframe();
        requested = [before, enc.diagnostics().scheduled];
      },
    });
    await stopAndDrain(enc, packets);
    const d = enc.diagnostics();
    assert.equal(packets.length, d.scheduled);
    // A frame clock that lagged so far behind the 1.2 s run that under a
    // second of video came out has not kept real time on this machine.
    if (d.scheduled < 60) throw new BehindRealTime(`${d.scheduled} frames in a 1.2 s run at 60 fps`);
    assert.equal(d.encoded, d.scheduled);
    checkTimeline(packets, d.originUs, 60);
    assert.ok(d.originUs >= d.firstInputUs && d.stopUs > d.originUs);

    const keys = keyIndices(packets);
    assert.equal(keys[0], 0);
    assert.ok(packets[0].decoderDescription?.length > 7, 'the first packet carries the avcC record');
    assert.equal(packets[0].decoderDescription[0], 1);
    for (let k = 1; k < keys.length; k++) assert.ok(keys[k] - keys[k - 1] <= 30, `key frames ${keys[k - 1]}, ${keys[k]}`);
    assert.ok(keys.some((k) => k >= requested[0] && k <= requested[1]), `a key frame at the request ${requested}: ${keys}`);
    for (const p of packets) assert.equal(p.decoderDescription !== undefined, p.keyFrame);

    // Every input is used in arrival order, each for as many frames as it lasts.
    assert.equal(d.discardedInput, 0);
    assert.ok(d.repeatedInput >= d.scheduled - d.input && d.repeatedInput <= d.scheduled - d.input + 10,
      JSON.stringify(d));

    await checkFiles(packets, { codec: 'h264', width: 1920, height: 1080, profile: 'High' });
  } finally {
    await enc.stop();
    textures.forEach((t) => t.release());
  }
}

test('HEVC packets carry the hvcC record and decode as Annex B and as MP4', (t) => inRealTime(t, async () => {
  const enc = encoder({ width: 320, height: 180, fps: 30, videoCodec: 'hevc', gopSeconds: 1 });
  await enc.prepare();
  const texture = hostTexture(320, 180, pattern);
  const packets = await feed(enc, { rate: 30, seconds: 2.5, texture: () => texture.textureInfo() })
    .catch(async (error) => { await enc.stop().catch(() => {}); texture.release(); throw error; });
  await stopAndDrain(enc, packets);
  const d = enc.diagnostics();
  assert.equal(d.videoCodec, 'hevc');
  checkTimeline(packets, d.originUs, 30);
  const keys = keyIndices(packets);
  assert.equal(keys[0], 0);
  for (let k = 1; k < keys.length; k++) assert.ok(keys[k] - keys[k - 1] <= 30);
  const record = packets[0].decoderDescription;
  assert.ok(record.length > 22 && record[0] === 1 && (record[21] & 3) === 3 && record[22] > 0);
  await checkFiles(packets, { codec: 'hevc', width: 320, height: 180, profile: 'Main' });
  texture.release();
}));

function mean(plane, width, x0, x1, y0, y1) {
  let sum = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) sum += plane[y * width + x];
  return sum / ((x1 - x0) * (y1 - y0));
}

test('a 4:3 bottom-up texture is pillar-boxed in black and comes out upright, in BT.709 video range', (t) => inRealTime(t, async () => {
  // 480x360 into 640x360: scale 1, the picture at x 80..560 (1440x1080 into 1080p alike).
  const enc = encoder({ width: 640, height: 360, fps: 30, videoBitrateKbps: 4000 });
  await enc.prepare();
  // Rows bottom-up in memory: the picture's top half (white) is the memory's bottom half.
  const texture = hostTexture(480, 360, (x, y) => (y >= 180 ? [255, 255, 255] : [128, 128, 128]));
  const packets = await feed(enc, { rate: 30, seconds: 0.5, texture: () => texture.textureInfo(), topDown: false })
    .catch(async (error) => { await enc.stop().catch(() => {}); texture.release(); throw error; });
  await stopAndDrain(enc, packets);
  await withTempDir((dir) => {
    const file = path.join(dir, 'pillar.mp4');
    writeFileSync(file, mp4(packets, 'h264', 640, 360));
    const { y, u, v } = firstFrameYuv(file, 640, 360);
    const near = (value, expected, what) => assert.ok(Math.abs(value - expected) <= 3, `${what}: ${value} not near ${expected}`);
    near(mean(y, 640, 0, 76, 0, 360), 16, 'left bar luma');
    near(mean(y, 640, 564, 640, 0, 360), 16, 'right bar luma');
    near(mean(u, 320, 0, 38, 0, 180), 128, 'left bar Cb');
    near(mean(v, 320, 282, 320, 0, 180), 128, 'right bar Cr');
    near(mean(y, 640, 90, 550, 8, 172), 235, 'picture top (white) luma');
    near(mean(y, 640, 90, 550, 188, 352), 16 + 219 * (128 / 255), 'picture bottom (grey) luma');
    near(mean(u, 320, 45, 275, 4, 176), 128, 'neutral picture Cb');
  });
  texture.release();
}));
