// Presentation window control of both builds: un-minimising through
// Accessibility (the builds' identity rules), arrow keys, activation and
// clicks at fractions of a window, as the target application receives them.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { appWindow, builds, fakePid, platform, presentation, resetSystem, stream } from './app_tap_support.mjs';

afterEach(resetSystem);

const AX_CANNOT_COMPLETE = -25204;

// An application with a listed window and the given accessibility windows.
function presentationApp(axWindows, title = 'Deck.pptx') {
  const pid = fakePid();
  const id = appWindow({ ownerPid: pid, name: title, x: 100, y: 50, width: 800, height: 600 });
  platform.setAccessibilityApplication(pid, { windows: axWindows(id) });
  return { pid, id };
}

const minimised = (pid) => platform.accessibilityWindows(pid).map((w) => w.minimized);

test('keepWindowVisible un-minimises the window with that number in both builds', () => {
  for (const { name, tap } of builds) {
    const { pid, id } = presentationApp((id) => [
      { number: id + 1, title: 'Other', minimized: true },
      { number: id, title: 'Deck.pptx', minimized: true },
    ]);
    assert.deepEqual(tap.keepWindowVisible(id, pid, 'ignored'),
      { ok: true, pid, windowId: id, minimizedStatus: 0, geometryPreserved: true }, name);
    assert.deepEqual(minimised(pid), [true, false], name);
    assert.deepEqual(tap.keepWindowVisible(), { ok: false }, `${name}: no arguments`);
    assert.deepEqual(tap.keepWindowVisible(fakePid()), { ok: false }, `${name}: no process can be named`);
  }
});

test('a refused un-minimise still names the chosen window', () => {
  for (const { name, tap } of builds) {
    const { pid, id } = presentationApp((id) => [{ number: id, title: 'Deck.pptx', minimized: true, minimizeError: AX_CANNOT_COMPLETE }]);
    assert.deepEqual(tap.keepWindowVisible(id), { ok: false, pid, windowId: id, minimizedStatus: AX_CANNOT_COMPLETE, geometryPreserved: true }, name);
    assert.deepEqual(minimised(pid), [true], name);
  }
});

test('the presentation build checks identity; the stream build falls back to a title or the first window', () => {
  const cases = [
    {
      label: 'the window belongs to another process than expected',
      setup: () => { const a = presentationApp((id) => [{ number: id }]); return [a.id, fakePid(), '', a]; },
      presentation: { ok: false, reason: 'window-process-mismatch' },
      stream: (a) => ({ ok: true, pid: a.pid, windowId: a.id, minimizedStatus: 0, geometryPreserved: true }),
    },
    {
      label: 'the window list answers for the window with another number',
      setup: () => {
        const pid = fakePid();
        const id = appWindow({ ownerPid: pid, name: 'Deck.pptx', listedNumber: 424242 });
        platform.setAccessibilityApplication(pid, { windows: [{ number: id, title: 'Deck.pptx', minimized: true }] });
        return [id, pid, '', { pid, id }];
      },
      presentation: { ok: false, reason: 'window-identity-mismatch' },
      stream: (a) => ({ ok: true, pid: a.pid, windowId: a.id, minimizedStatus: 0, geometryPreserved: true }),
    },
    {
      label: 'two windows with the listed title and no number match',
      setup: () => {
        const a = presentationApp(() => [{ number: 5, title: 'Deck.pptx', minimized: true }, { number: 6, title: 'Deck.pptx', minimized: true }]);
        return [0, a.pid, 'Deck.pptx', a];
      },
      presentation: { ok: false, reason: 'window-accessibility-element-ambiguous' },
      stream: (a) => ({ ok: true, pid: a.pid, windowId: 5, minimizedStatus: 0, geometryPreserved: true }),
    },
    {
      label: 'neither number nor title matches',
      setup: () => { const a = presentationApp(() => [{ number: 7, title: 'Notes', minimized: true }, { number: 8, title: 'Other' }]); return [a.id, 0, '', a]; },
      presentation: { ok: false, reason: 'window-accessibility-element-not-found' },
      stream: (a) => ({ ok: true, pid: a.pid, windowId: 7, minimizedStatus: 0, geometryPreserved: true }),
    },
    {
      label: 'a window the list no longer knows is looked for among the expected process windows by title',
      setup: () => {
        const pid = fakePid();
        platform.setAccessibilityApplication(pid, { windows: [{ number: 9, title: 'Show', minimized: true }, { number: 10, title: 'Deck', minimized: true }] });
        return [0, pid, 'Deck', { pid }];
      },
      presentation: (a) => ({ ok: true, pid: a.pid, windowId: 10, minimizedStatus: 0, geometryPreserved: true }),
      stream: (a) => ({ ok: true, pid: a.pid, windowId: 10, minimizedStatus: 0, geometryPreserved: true }),
    },
    {
      label: 'accessibility refuses the window list',
      setup: () => { const pid = fakePid(); platform.setAccessibilityApplication(pid, { windows: 'error' }); return [0, pid, '', { pid }]; },
      presentation: { ok: false, reason: 'window-accessibility-element-not-found' },
      stream: { ok: false, reason: 'window-accessibility-element-not-found' },
    },
    {
      label: 'the window list is not an array',
      setup: () => { const pid = fakePid(); platform.setAccessibilityApplication(pid, { windows: 'notArray' }); return [0, pid, 'x', { pid }]; },
      presentation: { ok: false, reason: 'window-accessibility-element-not-found' },
      stream: { ok: false, reason: 'window-accessibility-element-not-found' },
    },
    {
      label: 'window numbers that are text or unreadable (stream build: the number read back falls to the argument)',
      setup: () => {
        const a = presentationApp((id) => [{ numberKind: 'unreadable', number: id, title: 'Deck.pptx', minimized: true }]);
        return [a.id, 0, '', a];
      },
      presentation: { ok: false, reason: 'window-accessibility-element-not-found' },
      stream: (a) => ({ ok: true, pid: a.pid, windowId: a.id, minimizedStatus: 0, geometryPreserved: true }),
    },
  ];
  for (const c of cases) {
    for (const { name, tap } of builds) {
      const [id, expectedPid, title, app] = c.setup();
      const want = typeof c[name] === 'function' ? c[name](app) : c[name];
      assert.deepEqual(tap.keepWindowVisible(id, expectedPid, title), want, `${name}: ${c.label}`);
    }
  }
});

test('postKey sends the arrow keys for next and previous only', () => {
  for (const { name, tap } of builds) {
    const pid = fakePid();
    assert.equal(tap.postKey(pid, 'next'), true, name);
    assert.equal(tap.postKey(pid, 'previous'), true, name);
    for (const [p, d] of [[pid, 'Next'], [pid, 'up'], [pid, undefined], [0, 'next'], [-3, 'previous']])
      assert.equal(tap.postKey(p, d), false, `${name}: ${p} ${d}`);
    assert.throws(() => tap.postKey(pid, 5), TypeError, name);
    assert.deepEqual(platform.postedEvents(pid).map((e) => [e.type, e.keyCode]), [[10, 124], [11, 124], [10, 123], [11, 123]], name);
  }
});

test('activateApplication brings a running application to the front with all its windows', () => {
  for (const { name, tap } of builds) {
    const pid = fakePid(), gone = fakePid();
    platform.addApplication({ pid, bundleId: 'com.microsoft.Powerpoint', name: 'PowerPoint' });
    platform.addApplication({ pid: gone, name: 'Gone', terminated: true });
    platform.windowControlReset();
    assert.equal(tap.activateApplication(pid), true, name);
    for (const p of [0, fakePid(), gone]) assert.equal(tap.activateApplication(p), false, `${name}: ${p}`);
    assert.deepEqual(platform.activations(), [{ pid, options: 1 }], name);
  }
});

test('postMouseClick moves, presses and releases at the clamped point of the window', () => {
  const cases = [
    { label: 'centre by default', args: [], point: [500, 350] },
    { label: 'top-right corner from x 2 and y -1', args: [2, -1], point: [900, 50] },
    { label: 'not a number counts as 1', args: [NaN, 0.25], point: [900, 200] },
    { label: 'a quarter in', args: [0.25, 0.75], point: [300, 500] },
  ];
  for (const { name, tap } of builds) {
    const pid = fakePid();
    const id = appWindow({ ownerPid: pid, x: 100, y: 50, width: 800, height: 600 });
    for (const c of cases) {
      platform.windowControlReset();
      assert.equal(tap.postMouseClick(pid, id, ...c.args), true, `${name}: ${c.label}`);
      assert.deepEqual(platform.postedEvents(pid).map((e) => [e.type, e.x, e.y, e.button, e.clickState]),
        [[5, ...c.point, 0, 0], [1, ...c.point, 0, 1], [2, ...c.point, 0, 1]], `${name}: ${c.label}`);
    }
    const flat = appWindow({ ownerPid: pid, width: 0, height: 100 });
    for (const args of [[pid], [0, id], [pid, 0], [pid, fakePid()], [pid, flat]])
      assert.equal(tap.postMouseClick(...args), false, `${name}: ${JSON.stringify(args)}`);
  }
});

test('the two builds are separate plug-ins in one process', () => {
  assert.notEqual(presentation, stream);
  assert.deepEqual(Object.keys(presentation), Object.keys(stream));
  assert.deepEqual(Object.keys(presentation), ['listAudioProcesses', 'setAudible', 'release', 'releaseAll',
    'cleanupOrphanedAggregates', 'windowIdsForPid', 'windowOwner', 'listWindows', 'windowSnapshotPng',
    'keepWindowVisible', 'postKey', 'activateApplication', 'postMouseClick', 'beginControlOverlay',
    'endControlOverlay', 'startStreamPcmMix', 'readStreamPcm', 'stopStreamPcmMix']);
});
