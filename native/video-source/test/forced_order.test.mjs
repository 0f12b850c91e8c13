// Cases forced through the plug-in's real threads by holding the completion
// thread's fences unsignalled: two fences that signal in reverse order still
// publish lowest sequence first, and a resize waits for the slots in flight
// while readers keep their old surfaces. Tracing is set up before the
// plug-in loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, waitFor } from '../../../scripts/test-support/fixtures.mjs';
import { decodeRecordFile, writeControl } from '../../frame-provider/test/trace_decoder.mjs';

const traceDir = tempDir('qrb-video-forced');
writeControl(traceDir, 0, 2n ** 63n);
process.env.QRB_FRAME_TRACE_DIR = traceDir;
// The engine draws every frame: these are the drawn path's records.
process.env.QRB_DUZOROZ_DIRECT_MOV = '0';
const { clip, consumer, loadAndShow, platform, video, waitStatus, withPlayer } =
  await import('./video_support.mjs');

const RENDER_END = 12n, FENCE_DONE = 13n, PUBLISHED = 10n, DROPPED = 14n;
const COMPLETION_THREAD = 'qrb-video-complete';

// The trace's records from index `since` on (sequences start again with
// each player, and the file is the process's).
function records(since = 0) {
  const file = path.join(traceDir, `${process.pid}.bin`);
  return fs.existsSync(file) ? decodeRecordFile(file).records.slice(since) : [];
}

// The trace's records from `since` on once `check` holds for them: a frame
// is published before its record is written, so the status can show it
// first.
function recordsOnce(what, since, check) {
  return waitFor(what, () => {
    const all = records(since);
    return check(all) ? all : null;
  });
}

// Sequences rendered after `after` whose fences the completion thread has
// not seen done, lowest first.
function unfinished(since, after) {
  const all = records(since);
  const done = new Set(all.filter((r) => r.code === FENCE_DONE).map((r) => r.a));
  return [...new Set(all.filter((r) => r.code === RENDER_END && r.a > after && !done.has(r.a)).map((r) => r.a))]
    .sort((x, y) => (x < y ? -1 : 1));
}

// Plays until the first fence the completion thread waits for is held and at
// least `count` frames (the held one and those after it) are rendered and
// fenced behind it; pauses; the unfinished sequences then.
async function playIntoHeldFence(since, count) {
  const start = video.status();
  platform.holdCglFences(COMPLETION_THREAD, 1);
  video.property('pause', false);
  await waitStatus(`${count} frames fenced behind a held fence`, (s) =>
    platform.cglFenceHolds().held >= 1 && s.rendered >= start.rendered + count);
  video.property('pause', true);
  const pending = unfinished(since, BigInt(start.generation));
  assert.ok(pending.length >= count, `frames waiting for their fences: ${pending}`);
  return pending;
}

// Where each sequence was published in the trace, and that none was dropped.
function publishedInOrder(since, sequences) {
  const all = records(since);
  for (const s of sequences) assert.ok(!all.some((r) => r.code === DROPPED && r.a === s), `frame ${s} was dropped`);
  const at = sequences.map((s) => all.findIndex((r) => r.code === PUBLISHED && r.a === s));
  assert.ok(at.every((i) => i >= 0), `every frame published: ${at}`);
  for (let k = 1; k < at.length; k++) assert.ok(at[k] > at[k - 1], `frame ${sequences[k]} published after ${sequences[k - 1]}`);
  return all;
}

test('a later fence that signals first waits for the older one; both publish lowest sequence first', async () => {
  const since = records().length;
  await withPlayer(async () => {
    const shown = await loadAndShow(clip({ width: 320, height: 180, seconds: 30 }), 320, 180);
    try {
      // The later frames' GPU work is done (their flush wrote them back), the
      // oldest frame's fence still looks unsignalled: fences in reverse order.
      const pending = await playIntoHeldFence(since, 2);
      assert.ok(platform.cglFenceHolds().waits >= 1, 'the completion thread polled the held fence');
      assert.ok(video.status().generation < Number(pending[0]), 'nothing after the held frame was published');
      platform.releaseCglFences();
      await waitStatus('the held frames published', (s) => s.generation >= Number(pending.at(-1)));
      await recordsOnce('the held frames in the trace', since,
        (all) => all.some((r) => r.code === PUBLISHED && r.a === pending.at(-1)));
      const all = publishedInOrder(since, pending);
      const fenced = pending.map((s) => all.findIndex((r) => r.code === FENCE_DONE && r.a === s));
      for (let k = 1; k < fenced.length; k++) assert.ok(fenced[k] > fenced[k - 1], 'fences taken in sequence order');
      assert.ok(Number(pending[0]) > shown.generation);
    } finally {
      platform.releaseCglFences();
    }
  });
});

test('a resize waits while slots are in flight, then applies to new frames; readers keep the old surfaces', async () => {
  const since = records().length;
  await withPlayer(async () => {
    await loadAndShow(clip({ width: 640, height: 360, seconds: 30 }), 640, 360);
    const reader = consumer();
    const old = reader.acquire('current');
    assert.ok(old, 'a frame to hold');
    const oldPixels = platform.readSurfacePlane(old.surfaceId, 0);
    try {
      const pending = await playIntoHeldFence(since, 2);
      const oldRing = new Set(records(since).filter((r) => r.code === RENDER_END).map((r) => r.b));
      const before = video.status();
      video.resize(320, 180);
      const refused = await waitStatus('the resize refused while slots are in flight', (s) => s.busy > before.busy);
      assert.equal(refused.width, 640, 'no frame of the new size while slots are in flight');
      assert.equal(refused.generation, before.generation, 'nothing published while the fences are held');
      platform.releaseCglFences();
      const resized = await waitStatus('the resized frame', (s) => s.width === 320 && s.height === 180);
      assert.equal(resized.resizeFailed, false);
      await recordsOnce('a frame of the new size in the trace', since,
        (all) => all.some((r) => r.code === PUBLISHED && r.a > pending.at(-1) && !oldRing.has(r.b)));
      // The frames in flight at the resize were published from the old ring
      // before any frame of the new size.
      const all = publishedInOrder(since, pending);
      const shownAfter = all.filter((r) => r.code === PUBLISHED && r.a > pending.at(-1));
      assert.ok(pending.every((s) => oldRing.has(all.find((r) => r.code === PUBLISHED && r.a === s).b)));
      assert.ok(shownAfter.length >= 1 && !oldRing.has(shownAfter.at(-1).b), 'new frames are in new surfaces');
      assert.deepEqual([old.width, old.height], [640, 360]);
      assert.ok(platform.readSurfacePlane(old.surfaceId, 0).equals(oldPixels), 'the held surface is untouched');
      const current = reader.acquire('current');
      assert.deepEqual([current.width, current.height], [320, 180]);
      current.release();
    } finally {
      platform.releaseCglFences();
      old.release();
    }
  });
});
