// The demo's snapshots on the real program display: a snapshot shows the
// program frame it waited for once the display has put it on screen, not
// while it is only handed over, and says so when it never shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  view, platform, testProvider, framePixels, checksum, sleep,
} from '../../native/display-output-macos/test/presentation_support.mjs';
import { openProgramDisplay } from '../display.mjs';
import { makeSnapshots } from '../snapshots.mjs';
import { WIDTH, HEIGHT } from '../program.mjs';

const DROP_SETTLE_MS = 300;  // longer than a snapshot ever waited after its frame was handed over
const RUN_LIMIT_MS = 30000;

// Frame 1 is on screen when the snapshot becomes due, so it waits for frame
// 2, whose drawable the window server drops. With `thenFrame3`, frame 3
// follows once frame 2 has been dropped for a while.
const CASES = [
  { name: 'a dropped frame is waited past: the snapshot shows the next one', thenFrame3: true },
  { name: 'a frame that never shows fails the snapshot', thenFrame3: false, showWaitMs: 500 },
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const dir = mkdtempSync(path.join(tmpdir(), 'qrb-demo-snapshots-'));
    platform.resetDisplayClocks();
    const provider = testProvider(WIDTH, HEIGHT, 3);
    provider.publish(1);
    const display = await openProgramDisplay({ view, platform, programHandle: provider.handle });
    t.after(async () => {
      await display.close();
      platform.resetDisplayClocks();
      rmSync(dir, { recursive: true, force: true });
    });
    const end = Date.now() + RUN_LIMIT_MS;
    while ((display.diagnostics()?.confirmedPresentations ?? 0) === 0 && Date.now() < end) await sleep(5);
    assert.ok(display.diagnostics().confirmedPresentations > 0, 'frame 1 reached the display');

    const kept = [];
    const snapshots = makeSnapshots({ program: { diagnostics: () => ({ outputGeneration: 1 }) }, display,
      recorder: { keep: (...range) => kept.push(range) }, out: dir, showWaitMs: c.showWaitMs });
    snapshots.due({ transitionId: 'clip', durationMs: 0 });
    platform.discardDrawables(1);
    provider.publish(2);
    let droppedAt = 0;
    let frame3 = false;
    while (snapshots.taken.length === 0 && Date.now() < end) {
      snapshots.step();
      if (!droppedAt && display.diagnostics().discardedDrawables > 0) droppedAt = Date.now();
      if (c.thenFrame3 && !frame3 && droppedAt && Date.now() - droppedAt >= DROP_SETTLE_MS) {
        provider.publish(3);
        frame3 = true;
      }
      await sleep(5);
    }
    await snapshots.finish();
    assert.equal(snapshots.taken.length, 1, 'the snapshot was taken');
    const [shot] = snapshots.taken;
    assert.equal(kept[0][0], 2, 'the recording keeps the frame waited for');
    if (!c.thenFrame3) {
      await assert.rejects(shot.picture, /clip\.png: the display never showed program frame 2 \(it shows 1, was handed 2\)/);
      return;
    }
    const picture = await shot.picture;
    const sums = [1, 2, 3].map((g) => checksum(framePixels(WIDTH, HEIGHT, g)));
    const showing = sums.indexOf(checksum(picture.pixels)) + 1;
    assert.equal(showing, 3, `the snapshot shows frame 3, not ${showing || 'another picture'}`);
    assert.equal(shot.displayGeneration, 3);
  });
}
