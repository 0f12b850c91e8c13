// Output windows and external displays: probing a window handle, protecting
// a window, and un-mirroring the one external display through the display
// configuration, with each configuration step's failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { view, platform, freshDesk } from './output_view_support.mjs';

test('probing a handle describes the view and its window', () => {
  const { content } = freshDesk();
  assert.deepEqual(view.probeOutputWindowHandle(content), {
    ok: true, handleType: 'NSView', hasWindow: true, viewClass: 'NSView', viewW: 800, viewH: 600,
    windowTitle: 'Studio', isVisible: true, frameX: 0, frameY: 0, frameW: 800, frameH: 600,
  });
  const loose = platform.createView(null, { x: 0, y: 0, width: 30, height: 20 }, { className: 'WebContentsView' });
  assert.deepEqual(view.probeOutputWindowHandle(loose),
    { ok: true, handleType: 'NSView', hasWindow: false, viewClass: 'WebContentsView', viewW: 30, viewH: 20 });
});

test('protection raises the window to the screen-saver level on all spaces; false only reports', () => {
  const { content } = freshDesk();
  const protectedWindow = { ok: true, enabled: true, hasWindow: true, level: 1000, collectionBehavior: 337,
    hidesOnDeactivate: false, isVisible: true };
  assert.deepEqual(view.setOutputWindowProtection(content, 0), protectedWindow, 'only a boolean false disables');
  assert.deepEqual(view.setOutputWindowProtection(content, false), { ...protectedWindow, enabled: false },
    'the earlier level and behaviour stay');
  const w = platform.windowInfo(content);
  assert.equal(w.level, 1000);
  assert.equal(w.collectionBehavior, 337);
  const loose = platform.createView(null, { x: 0, y: 0, width: 1, height: 1 });
  assert.deepEqual(view.setOutputWindowProtection(loose),
    { ok: false, enabled: true, hasWindow: false, message: 'NSWindow not found from Electron NSView handle' });
});

function mirroredPair() {
  platform.resetWindowServer();
  const builtin = platform.addDisplay({ builtin: true, width: 1512, height: 982 });
  const external = platform.addDisplay({ width: 1920, height: 1080, cgOrigin: { x: 0, y: 0 }, mirrorOf: builtin });
  return { builtin, external };
}

test('the one external display is made independent and placed right of the built-in one', () => {
  const { builtin, external } = mirroredPair();
  const made = view.ensureIndependentExternalDisplay();
  assert.deepEqual(made, { builtinDisplayId: builtin, externalDisplayId: external, externalCount: 1, ok: true,
    changed: true, reason: 'external-display-made-independent', error: 0 });
  assert.deepEqual(platform.displayInfo(external), { cgBounds: { x: 1512, y: 0, width: 1920, height: 1080 }, mirrorOf: 0,
    builtin: false, main: false });
  assert.equal(platform.displayConfigurations().lastOption, 1, 'for this session only');
  assert.deepEqual(view.ensureIndependentExternalDisplay(), { builtinDisplayId: builtin, externalDisplayId: external,
    externalCount: 1, ok: true, changed: false, reason: 'external-display-already-independent' });
});

test('display sets that are not one mirrored external display change nothing', () => {
  platform.resetWindowServer();
  assert.deepEqual(view.ensureIndependentExternalDisplay(),
    { ok: false, changed: false, reason: 'online-display-list-unavailable', error: 0 });
  const a = platform.addDisplay({});
  const b = platform.addDisplay({});
  assert.deepEqual(view.ensureIndependentExternalDisplay(), { builtinDisplayId: 0, externalDisplayId: b,
    externalCount: 2, ok: true, changed: false, reason: 'builtin-or-external-display-missing' });
  const builtin = platform.addDisplay({ builtin: true });
  platform.setDisplayMirror(a, builtin);
  assert.equal(view.ensureIndependentExternalDisplay().reason, 'ambiguous-external-display-set');
  assert.equal(platform.displayInfo(a).mirrorOf, builtin);
  platform.removeDisplay(b);
  platform.setDisplayMirror(a, 0);
  platform.setDisplayMirror(builtin, a);
  assert.equal(view.ensureIndependentExternalDisplay().reason, 'external-display-already-independent',
    'only external displays are tested for mirroring');
});

test('each failing configuration step is reported, cancelled and changes nothing', () => {
  const cases = [
    ['begin', 1000, 'display-configuration-begin-failed', 0],
    ['mirror', 1001, 'display-configuration-prepare-failed', 1],
    ['origin', 1007, 'display-configuration-prepare-failed', 1],
    ['complete', 1004, 'display-configuration-commit-failed', 0],
  ];
  for (const [step, error, reason, cancels] of cases) {
    const { builtin, external } = mirroredPair();
    const before = platform.displayConfigurations();
    platform.failDisplayConfigurationStep(step, error);
    const r = view.ensureIndependentExternalDisplay();
    assert.deepEqual({ ok: r.ok, changed: r.changed, reason: r.reason, error: r.error },
      { ok: false, changed: false, reason, error }, step);
    const after = platform.displayConfigurations();
    assert.equal(after.open, 0, `${step}: no configuration stays open`);
    assert.equal(after.cancelled - before.cancelled, cancels, `${step}: cancelled`);
    assert.equal(platform.displayInfo(external).mirrorOf, builtin, `${step}: still mirrored`);
  }
});
