// The frame trace of the video source: render begin and end, fence done and
// published records in order, and frames of an old position dropped after a
// seek. Tracing is set up before the plug-in loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { decodeRecordFile, writeControl } from '../../frame-provider/test/trace_decoder.mjs';

const traceDir = tempDir('qrb-video-trace');
writeControl(traceDir, 0, 2n ** 63n);
process.env.QRB_FRAME_TRACE_DIR = traceDir;
// The engine draws every frame: these are the drawn path's records.
process.env.QRB_DUZOROZ_DIRECT_MOV = '0';
const { clip, loadAndShow, video, waitStatus, withPlayer } = await import('./video_support.mjs');

const RENDER_BEGIN = 11n, RENDER_END = 12n, FENCE_DONE = 13n, PUBLISHED = 10n, DROPPED = 14n;

function records() {
  return decodeRecordFile(path.join(traceDir, `${process.pid}.bin`)).records;
}

test('each published frame was rendered, fenced and published in order; a seek drops the old epoch', async () => {
  await withPlayer(async () => {
    await loadAndShow(clip({ width: 320, height: 180, seconds: 10 }), 320, 180);
    video.property('pause', false);
    const playing = await waitStatus('frames', (s) => s.generation >= 5);
    // The seek's frames render while the gate is closed: status is not
    // asked (it would open the gate) until the trace shows a frame dropped.
    const droppedBefore = records().filter((r) => r.code === DROPPED).length;
    video.property('time-pos', 5);
    const until = Date.now() + 60_000;
    while (records().filter((r) => r.code === DROPPED).length === droppedBefore && Date.now() < until) await sleep(100);
    await waitStatus('the seek', (s) => !s.seekPending && s.generation > playing.generation + 1);
    video.property('pause', true);
    await sleep(200);
    const all = records();
    const published = all.filter((r) => r.code === PUBLISHED).map((r) => r.a);
    assert.ok(published.length >= 5);
    for (let i = 1; i < published.length; i++) assert.ok(published[i] > published[i - 1], 'published in sequence order');
    assert.equal(published.at(-1), BigInt(video.status().generation), 'the last published frame is current');
    for (const sequence of published) {
      const order = [RENDER_BEGIN, RENDER_END, FENCE_DONE, PUBLISHED].map((code) =>
        all.findIndex((r) => r.code === code && r.a === sequence));
      assert.ok(order.every((at, k) => at >= 0 && (k === 0 || at > order[k - 1])), `frame ${sequence}: ${order}`);
    }
    const dropped = all.filter((r) => r.code === DROPPED);
    assert.ok(dropped.length >= 1, 'frames of the closed gate were dropped');
    // Each drop had its reason: rendered behind the closed gate, the gate
    // closed now, or an epoch older than the current one.
    const fenced = new Map(all.filter((r) => r.code === FENCE_DONE).map((r) => [r.a, r]));
    for (const r of dropped) {
      const done = fenced.get(r.a);
      assert.ok(r.d === 0n || r.e === 1n || (done && done.d !== done.e), `frame ${r.a} dropped without a reason`);
    }
    assert.ok(!published.some((s) => dropped.some((r) => r.a === s)), 'no frame both published and dropped');
  });
});

test('the trace file is shared per process and its records carry the render thread', () => {
  const file = path.join(traceDir, `${process.pid}.bin`);
  assert.equal(fs.statSync(file).size, 16777280);
  const decoded = decodeRecordFile(file);
  assert.equal(decoded.headerReservedZero, true);
  const renders = decoded.records.filter((r) => r.code === RENDER_BEGIN);
  const threads = new Set(renders.map((r) => r.threadId));
  assert.equal(threads.size, 1, 'one render thread');
  const completions = new Set(decoded.records.filter((r) => r.code === FENCE_DONE).map((r) => r.threadId));
  assert.equal(completions.size, 1, 'one completion thread');
  assert.ok(![...completions].some((t) => threads.has(t)), 'fences are waited for apart from rendering');
});
