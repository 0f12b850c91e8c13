// Frames of the engine-drawn path: the publish gate, pixels against ffmpeg's
// own decoding, seeks, a ring held by readers, resizes, sizes the ring
// cannot take, and the coalesced frame notification.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  clip, consumer, currentPixels, difference, expectFailure, ffmpegFrame, loadAndShow, video, waitStatus, withPlayer,
} from './video_support.mjs';
import { renderThreadCpuShare } from './thread_cpu.mjs';

// The engine draws every frame (this renderer would hand most of them out).
process.env.QRB_DUZOROZ_DIRECT_MOV = '0';

test('nothing is published before status has seen the file loaded and playback restarted', async () => {
  await withPlayer(async () => {
    const reader = consumer();
    video.load(clip(), 320, 180);
    await sleep(1500);
    assert.equal(reader.status().generation, 0);
    assert.equal(reader.acquire('current'), null);
    const shown = await waitStatus('the first frame', (s) => s.generation > 0);
    assert.equal(shown.ready, true);
    assert.equal(reader.status().topDown, true);
  });
});

test('a 720p frame matches the BGRA pixels ffmpeg decodes', async () => {
  await withPlayer(async () => {
    const file = clip();
    const shown = await loadAndShow(file, 1280, 720);
    assert.equal(shown.hardware, 'videotoolbox');
    assert.equal(shown.directFrames, 0);
    assert.ok(shown.legacyFrames >= 1);
    const { frame, pixels } = currentPixels(consumer());
    assert.deepEqual([frame.width, frame.height], [1280, 720]);
    const { mean } = difference(pixels, ffmpegFrame(file, 0, 1280, 720));
    assert.ok(mean < 3, `mean difference ${mean}`);
  });
});

test('a seek drops the old position, refuses a second seek until confirmed, then shows the new one', async () => {
  await withPlayer(async () => {
    const file = clip({ seconds: 4 });
    const first = await loadAndShow(file, 640, 360);
    video.property('time-pos', 3);
    expectFailure(() => video.property('time-pos', 1), 'Предыдущая перемотка ещё не завершена.');
    const after = await waitStatus('the seek', (s) => !s.seekPending && s.generation > first.generation);
    assert.equal(after.epoch, first.epoch + 1);
    assert.ok(Math.abs(after['time-pos'] - 3) < 0.2, `time-pos ${after['time-pos']}`);
    const { pixels } = currentPixels(consumer());
    const { mean } = difference(pixels, ffmpegFrame(file, 90, 640, 360));
    assert.ok(mean < 3, `the frame at 3 s: mean difference ${mean}`);
    video.property('time-pos', 1);
    await waitStatus('the second seek', (s) => !s.seekPending);
  });
});

// Holds every frame published while playing until eight surfaces are held.
async function holdEightSlots(reader) {
  const holds = new Map();
  await waitStatus('eight held slots', () => {
    const frame = reader.acquire('current');
    if (frame && !holds.has(frame.surfaceId)) holds.set(frame.surfaceId, frame);
    else frame?.release();
    return holds.size === 8;
  });
  return [...holds.values()];
}

test('a ring held by readers raises busy without spinning; a released slot resumes rendering', async () => {
  await withPlayer(async () => {
    await loadAndShow(clip({ width: 320, height: 180, seconds: 30 }), 320, 180);
    const reader = consumer();
    video.property('pause', false);
    const holds = await holdEightSlots(reader);
    const blocked = await waitStatus('busy', (s) => s.busy > 0);
    const share = await renderThreadCpuShare(1000);
    assert.ok(share < 0.1, `render thread used ${(share * 100).toFixed(1)} % of a core while blocked`);
    const rendered = video.status().rendered;
    assert.ok(rendered <= blocked.rendered + 1, 'nothing renders while every slot is held');
    holds.shift().release();
    await waitStatus('rendering again', (s) => s.rendered > rendered);
    for (const hold of holds) hold.release();
  });
});

test('a resize takes effect at once for new frames; readers keep the old surfaces', async () => {
  await withPlayer(async () => {
    const file = clip();
    await loadAndShow(file, 640, 360);
    const reader = consumer();
    const old = reader.acquire('current');
    video.resize(320, 180);
    const resized = await waitStatus('the resized frame', (s) => s.width === 320 && !s.resizeFailed);
    assert.equal(resized.height, 180);
    assert.deepEqual([old.width, old.height], [640, 360]);
    old.release();
    const { pixels } = currentPixels(reader);
    const { mean } = difference(pixels, ffmpegFrame(file, 0, 320, 180));
    assert.ok(mean < 4, `mean difference ${mean}`);
  });
});

test('a load size the ring cannot take reports the error, renders nothing and waits without spinning', async () => {
  await withPlayer(async () => {
    const reader = consumer();
    video.load(clip(), 20000, 100);
    const failed = await waitStatus('the size error', (s) => s.error !== '');
    assert.equal(failed.error, 'Недопустимый размер видеокадра.');
    const share = await renderThreadCpuShare(1000);
    assert.ok(share < 0.1, `render thread used ${(share * 100).toFixed(1)} % of a core`);
    assert.equal(reader.status().generation, 0);
    assert.equal(video.status().rendered, 0);
    await loadAndShow(clip(), 320, 180);
    assert.equal(video.status().error, '');
  });
});

test('many frames published while the host is busy give one callback, and none comes after dispose', async () => {
  let calls = 0;
  const file = clip({ width: 320, height: 180, seconds: 30 });
  await withPlayer(async () => {
    video.subscribeFrames(() => { calls++; });
    await loadAndShow(file, 320, 180);
    await sleep(100);
    calls = 0;
    video.property('pause', false);
    const start = video.status().generation;
    const until = Date.now() + 60_000;
    while (video.status().generation < start + 10 && Date.now() < until);
    assert.ok(video.status().generation >= start + 10, 'ten frames published');
    // Closing the gate before the host thread is free keeps later frames out.
    video.unload();
    await sleep(200);
    assert.equal(calls, 1);
    await loadAndShow(file, 320, 180);
    video.property('pause', false);
    await waitStatus('frames after the load', () => calls >= 3);
  });
  const atDispose = calls;
  await sleep(300);
  assert.equal(calls, atDispose);
});
