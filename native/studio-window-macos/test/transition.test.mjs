import { test } from 'node:test';
import assert from 'node:assert/strict';
import { studio, platform, freshDesk, isPending, messageOnly, sleep, pointerBuffer } from './studio_support.mjs';

const TITLED = 1, CLOSABLE = 2, RESIZABLE = 8;

test('a zero duration needs no snapshot and has resolved when transition returns', () => {
  for (const duration of [0, -20, NaN]) {
    const { handle } = freshDesk();
    const groups = platform.animationGroups().count;
    const expand = studio.transition(handle, true, duration);
    assert.ok(!isPending(expand), `duration ${duration}: settled before return`);
    assert.deepEqual([studio.inspect(handle).expanded, studio.inspect(handle).busy], [true, false]);
    assert.equal(studio.inspect(handle).actualFrame, '{{0, 0}, {1440, 900}}');
    assert.equal(platform.animationGroups().count, groups, 'no animation group');
    const collapse = studio.transition(handle, false, duration, 'not a snapshot');
    assert.ok(!isPending(collapse));
    assert.equal(studio.inspect(handle).actualFrame, '{{100, 100}, {800, 600}}');
  }
});

test('expanding saves frame, style, movability and presentation options; collapsing restores them', async () => {
  const { handle } = freshDesk();
  platform.setWindowStyle(handle, { styleMask: TITLED | CLOSABLE | RESIZABLE, movable: true });
  platform.setPresentationOptions(0x100 | 2);
  await studio.transition(handle, true, 0);
  assert.deepEqual({ ...platform.windowStyle(handle), order: 0, windows: 0 },
    { styleMask: CLOSABLE | RESIZABLE, movable: false, collectionBehavior: 0, key: false, visible: true, order: 0, windows: 0 });
  assert.equal(platform.presentationOptions(), 0x100 | 2 | 5, 'Dock and menu bar hide automatically');
  assert.equal(studio.inspect(handle).normalFrame, '{{100, 100}, {800, 600}}');

  const image = platform.createImage(1440, 900);
  const collapse = studio.transition(handle, false, 200, image);
  // Style and movability come back before the animation, the options at its end.
  assert.equal(platform.windowStyle(handle).styleMask, TITLED | CLOSABLE | RESIZABLE);
  assert.equal(platform.windowStyle(handle).movable, true);
  assert.equal(platform.presentationOptions(), 0x100 | 2 | 5);
  await collapse;
  assert.equal(platform.presentationOptions(), 0x100 | 2);
  assert.equal(studio.inspect(handle).actualFrame, '{{100, 100}, {800, 600}}');
  const after = platform.windowStyle(handle);
  assert.deepEqual([after.visible, after.key], [true, true], 'the window is back in place and key');
  platform.releaseImage(image);
});

test('the snapshot panel moves from the old to the new frame; inspect during and after the animation', async () => {
  const { handle } = freshDesk();
  const image = platform.createImage(800, 600);
  const windowsBefore = platform.windowStyle(handle).windows;
  const expand = studio.transition(handle, true, 300, image);
  platform.releaseImage(image);
  assert.equal(platform.liveImageCount(), 1, 'the transition holds the snapshot');
  const during = studio.inspect(handle);
  assert.deepEqual([during.busy, during.expanded], [true, false]);
  assert.deepEqual({ ...during.animationFrame }, { x: 100, y: 100, width: 800, height: 600 }, 'the panel starts at the old frame');
  assert.equal(during.actualFrame, '{{0, 0}, {1440, 900}}', 'the window is laid out underneath');
  const style = platform.windowStyle(handle);
  assert.equal(style.visible, false, 'the window waits hidden');
  assert.equal(style.windows, windowsBefore + 1, 'the panel is on screen');
  assert.deepEqual({ ...platform.animationGroups(), count: 0 }, { count: 0, duration: 0.3, timing: 'easeInEaseOut', frameChanges: 1 });
  // Every frame the panel shows on its way lies between the old and the new
  // frame, growing steadily.
  let settled = false;
  expand.then(() => { settled = true; });
  const widths = [];
  while (!settled) {
    const f = studio.inspect(handle).animationFrame;
    if (f) {
      assert.ok(f.x >= 0 && f.x <= 100 && f.y >= 0 && f.y <= 100, JSON.stringify(f));
      assert.ok(Math.abs((f.width - 800) / 640 - (f.height - 600) / 300) < 1e-9, 'both sides move together');
      widths.push(f.width);
    }
    await sleep(5);
  }
  assert.ok(widths.every((w, i) => w >= 800 && w <= 1440 && (i === 0 || w >= widths[i - 1])), widths.join(' '));
  const done = studio.inspect(handle);
  assert.deepEqual([done.busy, done.expanded, 'animationFrame' in done], [false, true, false]);
  assert.equal(done.beforeReveal, '{{0, 0}, {1440, 900}}');
  assert.equal(done.afterReveal, '{{0, 0}, {1440, 900}}');
  assert.equal(platform.windowStyle(handle).windows, windowsBefore, 'the panel went away');
  assert.equal(platform.windowStyle(handle).order, windowsBefore - 1, 'the window is in front');
  assert.equal(platform.liveImageCount(), 0, 'the snapshot was let go');
});

test('durations above 1000 ms are clamped to one second', async () => {
  const { handle } = freshDesk();
  const image = platform.createImage(8, 8);
  const expand = studio.transition(handle, true, 5000, image);
  assert.equal(platform.animationGroups().duration, 1);
  await expand;
  platform.releaseImage(image);
});

test('a second transition while one runs throws at once; the first still completes', async () => {
  const { handle } = freshDesk();
  const image = platform.createImage(8, 8);
  const expand = studio.transition(handle, true, 150, image);
  for (const [to, ms] of [[false, 0], [true, 0], [false, 100]])
    assert.throws(() => studio.transition(handle, to, ms, image), messageOnly('STUDIO_WINDOW_TRANSITION_BUSY'));
  await expand;
  assert.equal(studio.inspect(handle).expanded, true);
  platform.releaseImage(image);
});

test('a positive duration without a usable snapshot is rejected and changes nothing', async () => {
  const { handle } = freshDesk();
  const released = platform.createImage(8, 8);
  platform.releaseImage(released);
  for (const snapshot of [undefined, 'png', Buffer.alloc(7), pointerBuffer(0x4000), released]) {
    await assert.rejects(studio.transition(handle, true, 250, snapshot), messageOnly('STUDIO_WINDOW_SNAPSHOT_REQUIRED'));
    const state = studio.inspect(handle);
    assert.deepEqual([state.expanded, state.busy, state.actualFrame], [false, false, '{{100, 100}, {800, 600}}']);
  }
  // Asking for the layout the window already has resolves at once.
  assert.ok(!isPending(studio.transition(handle, false, 250, 'png')));
  assert.equal(await studio.transition(handle, false, 250), undefined);
});

test('expanding a window that is on no screen is refused instead of shrinking it', async () => {
  const { handle } = freshDesk({ frame: { x: 5000, y: 5000, width: 800, height: 600 } });
  await assert.rejects(studio.transition(handle, true, 0), messageOnly('STUDIO_WINDOW_SCREEN_UNAVAILABLE'));
  const state = studio.inspect(handle);
  assert.deepEqual([state.expanded, state.busy, state.actualFrame, state.normalFrame],
    [false, false, '{{5000, 5000}, {800, 600}}', '{{0, 0}, {0, 0}}']);
  assert.equal(platform.presentationOptions(), 0);
});

test('a window closed during the animation rejects with STUDIO_WINDOW_CLOSED', async () => {
  const { handle } = freshDesk();
  const image = platform.createImage(8, 8);
  const expand = studio.transition(handle, true, 200, image);
  platform.releaseImage(image);
  platform.closeWindow(handle);
  await assert.rejects(expand, messageOnly('STUDIO_WINDOW_CLOSED'));
  assert.equal(platform.liveImageCount(), 0, 'panel and snapshot are gone');
  assert.equal(platform.presentationOptions(), 5, 'the expand had set the options; nothing restores them');
});
