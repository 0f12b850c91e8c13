// The control overlay of both builds, run in a child process: placement in
// screen coordinates, a transparent non-activating panel, refusals, one panel
// per build, and clicks forwarded to the target window after their delay
// with the standard-error lines.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const child = path.join(path.dirname(fileURLToPath(import.meta.url)), 'overlay_child.mjs');

test('the overlay covers the host view rectangle and forwards clicks to the target window', () => {
  const run = spawnSync(process.execPath, [child], { encoding: 'utf8', env: process.env });
  assert.equal(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  assert.deepEqual(out.refusals, [false, false, false, false, false, false, false]);
  assert.equal(out.panelsAfterRefusals, 0);
  assert.equal(out.tiny, true);
  // A rectangle of 0 x 0 points is a panel of 1 x 1 at the view's top left (y up: 200 + 600 - 1).
  assert.deepEqual(out.tinyFrame, [{ x: 100, y: 799, width: 1, height: 1 }]);

  for (const [name, className] of [['presentation', 'ZTPptxControlOverlayView'], ['stream', 'ZTDovezaVarControlOverlayView']]) {
    const r = out.builds[name];
    assert.deepEqual([r.begin, r.again], [true, true], name);
    assert.equal(r.panels.length, 1, `${name}: a second begin replaces the panel`);
    const p = r.panels[0];
    // (50, 40) from the view's top left, 320 x 180: y = 200 + 600 - 40 - 180.
    assert.deepEqual(p.frame, { x: 150, y: 580, width: 320, height: 180 }, name);
    assert.deepEqual([p.level, p.collectionBehavior, p.opaque, p.hasShadow, p.hidesOnDeactivate, p.releasedWhenClosed, p.backgroundAlpha],
      [1001, 257, false, false, false, false, 0], name);
    assert.deepEqual(p.contentView, { className, frame: { x: 0, y: 0, width: 320, height: 180 }, autoresizingMask: 18, opaque: false }, name);

    const expected = [[1640, 460], [1000, 102], [2278, 818]];
    r.clicks.forEach((c, i) => {
      // The inactive application stays inactive; the view takes the first click.
      assert.deepEqual([c.click.delivered, c.click.activated], [true, false], `${name} click ${i}`);
      assert.equal(c.before, 0, `${name} click ${i}: nothing is posted before the delay`);
      assert.deepEqual(c.posted.map((e) => [e.type, e.button, e.clickState]), [[1, 0, 1], [2, 0, 1]], `${name} click ${i}`);
      for (const e of c.posted) {
        assert.ok(Math.abs(e.x - expected[i][0]) < 0.5 && Math.abs(e.y - expected[i][1]) < 0.5, `${name} click ${i}: ${e.x}, ${e.y}`);
      }
    });
    assert.equal(r.postedWithoutTarget, 0, `${name}: a click without the target window is ignored`);
    assert.deepEqual([r.end, r.endAgain, r.panelsAfterEnd], [true, true, name === 'presentation' ? 0 : 1], name);
  }
  assert.deepEqual(out.bothShown, ['ZTDovezaVarControlOverlayView', 'ZTPptxControlOverlayView']);
  assert.equal(out.endOfAll, 0);

  const clickLines = run.stderr.split('\n').filter((l) => l.startsWith('[PPTX NATIVE CONTROL CLICK]'));
  const postedLines = run.stderr.split('\n').filter((l) => l.startsWith('[PPTX NATIVE CONTROL POSTED]'));
  assert.equal(clickLines.length, 6, run.stderr);
  assert.equal(postedLines.length, 6, run.stderr);
  assert.match(clickLines[0], /^\[PPTX NATIVE CONTROL CLICK\] pid=4100000 window=\d+ x=0\.5000 y=0\.5000 screenX=1640\.0 screenY=460\.0$/);
  assert.match(postedLines[0], /^\[PPTX NATIVE CONTROL POSTED\] pid=4100000 window=\d+$/);
});
