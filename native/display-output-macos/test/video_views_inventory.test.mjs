// Read-outs: the video views of a host window, and the external displays
// with their I/O registry identity (with and without the private
// display-information function).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { view, platform, freshDesk } from './output_view_support.mjs';

const ROW_KEYS = ['viewClass', 'viewAddress', 'depth', 'frameX', 'frameY', 'frameWidth', 'frameHeight', 'windowX',
  'windowY', 'windowWidth', 'windowHeight', 'visible', 'layerClass', 'layerFrameX', 'layerFrameY', 'layerFrameWidth',
  'layerFrameHeight', 'layerAddress', 'superlayerAddress', 'superlayerClass', 'layerPositionX', 'layerPositionY',
  'layerAnchorX', 'layerAnchorY', 'layerHidden'];

test('the listing shows surface views and Metal-layer views, depth first, with their geometry', () => {
  const { content } = freshDesk();
  assert.deepEqual(view.getNativeWindowVideoViews(content), [], 'nothing carries video yet');
  const host = platform.createView(content, { x: 50, y: 60, width: 400, height: 300 }, { className: 'WebContentsView' });
  view.upsertNativeSurface('listed', host, { x: 10, y: 20, width: 100, height: 50 });
  const metal = platform.createView(content, { x: 0, y: 0, width: 64, height: 36 },
    { className: 'CompositorView', metalLayer: true });
  const rows = view.getNativeWindowVideoViews(host);  // any view of the window lists from its content view
  assert.equal(rows.length, 2);
  assert.deepEqual(Object.keys(rows[0]), ROW_KEYS);
  const [surface, layerView] = rows;
  assert.deepEqual([surface.viewClass, surface.depth, surface.visible, surface.layerClass],
    ['OstrelVideoPassthroughView', 2, false, 'CALayer']);
  assert.deepEqual([surface.frameX, surface.frameY, surface.frameWidth, surface.frameHeight], [10, 230, 100, 50]);
  assert.deepEqual([surface.windowX, surface.windowY], [60, 290], 'bounds in window coordinates');
  assert.equal(surface.superlayerAddress, platform.viewInfo(host).layer.address);
  assert.equal(surface.superlayerClass, 'CALayer');
  assert.deepEqual([surface.layerAnchorX, surface.layerAnchorY, surface.layerHidden], [0.5, 0.5, false]);
  assert.deepEqual([layerView.viewClass, layerView.layerClass, layerView.depth], ['CompositorView', 'CAMetalLayer', 1]);
  assert.equal(layerView.viewAddress, platform.viewInfo(metal).address);

  const loose = platform.createView(null, { x: 0, y: 0, width: 10, height: 10 });
  view.upsertNativeSurface('loose', loose, {});
  assert.deepEqual(view.getNativeWindowVideoViews(loose).map((r) => r.depth), [1], 'a view without a window lists itself');
  assert.deepEqual(view.getNativeWindowVideoViews(Buffer.alloc(8)), []);
  assert.deepEqual(view.getNativeWindowVideoViews(),
    { ok: false, message: 'window view diagnostics require main thread and native handle' });
});

test('the listing stops at 64 rows and 25 levels', () => {
  const { content } = freshDesk();
  for (let i = 0; i < 70; ++i) view.upsertNativeSurface(`many-${i}`, content, { x: i, y: 0, width: 5, height: 5 });
  const rows = view.getNativeWindowVideoViews(content);
  assert.equal(rows.length, 64);
  assert.equal(rows[63].frameX, 63, 'the 65th view found is not listed');
  for (let i = 0; i < 70; ++i) view.removeKeyedNativeSurface(`many-${i}`);

  let parent = content;
  for (let depth = 1; depth < 24; ++depth) parent = platform.createView(parent, { x: 0, y: 0, width: 100, height: 100 });
  view.upsertNativeSurface('deep-24', parent, {});
  const deeper = platform.createView(parent, { x: 0, y: 0, width: 100, height: 100 });
  view.upsertNativeSurface('deep-25', deeper, {});
  assert.deepEqual(view.getNativeWindowVideoViews(content).map((r) => r.depth), [24]);
});

const fourcc = (s) => [...s].reduce((n, c) => n * 256 + c.charCodeAt(0), 0);

// HDMI and DisplayPort outputs qualify; input-only, USB and built-in devices do not.
function addAudioDevices() {
  platform.audioAddDevice({ uid: 'builtin-speakers', transportType: fourcc('bltn'), outputChannels: 2 });
  platform.audioAddDevice({ uid: 'tv-hdmi', transportType: fourcc('hdmi'), outputChannels: 2 });
  platform.audioAddDevice({ uid: 'dp-capture', transportType: fourcc('dprt'), inputChannels: 2 });
  platform.audioAddDevice({ uid: 'usb-interface', transportType: fourcc('usb '), outputChannels: 2 });
  platform.audioAddDevice({ uid: 'monitor-dp', transportType: fourcc('dprt'), outputChannels: 8, inputChannels: 2 });
}

test('the HDMI and DisplayPort audio devices with output streams are listed by unique id', () => {
  addAudioDevices();
  const { outputs } = view.getHdmiAudioInventory();
  assert.deepEqual(outputs, ['tv-hdmi', 'monitor-dp']);
});

function screensOf(inventory) {
  return inventory.screens.map(({ displayId, edid, port }) => ({ displayId, edid, port }));
}

test('external displays are listed with their EDID identity and port', () => {
  platform.resetWindowServer();
  platform.addDisplay({ builtin: true });
  assert.deepEqual(view.getHdmiAudioInventory().screens, [], 'only the built-in display');
  const tv = platform.addDisplay({ edidUuid: 'A1B2C3D4-0000-0000-1111-222233334444', portId: 3 });
  platform.addDisplay({ edidUuid: '', portId: 4 });
  platform.addDisplay({ edidUuid: 'NO-PORT', portId: null });
  platform.addDisplay({ registryEntry: false });
  const projector = platform.addDisplay({ edidUuid: 'BEEF', portId: 1 });
  const inventory = view.getHdmiAudioInventory();
  assert.deepEqual(Object.keys(inventory), ['screens', 'outputs']);
  assert.deepEqual(screensOf(inventory), [
    { displayId: tv, edid: 'A1B2C3D4-0000-0000-1111-222233334444', port: 3 },
    { displayId: projector, edid: 'BEEF', port: 1 },
  ]);
  assert.deepEqual(view.getHdmiAudioInventory(), inventory, 'the same lists twice in a row');
  platform.removeDisplay(tv);
  assert.deepEqual(screensOf(view.getHdmiAudioInventory()).map((s) => s.displayId), [projector], 'unplugged');
});

test('without the private display function the screens list stays empty and the outputs are still there', () => {
  const support = fileURLToPath(new URL('./output_view_support.mjs', import.meta.url));
  const script = `
    const { view, platform } = await import(${JSON.stringify(support)});
    platform.audioAddDevice({ uid: 'tv-hdmi', transportType: 0x68646d69, outputChannels: 2 });
    platform.setPrivateFunctionAvailable('CoreDisplay_DisplayCreateInfoDictionary', false);
    platform.resetWindowServer();
    platform.addDisplay({ builtin: true });
    platform.addDisplay({ edidUuid: 'BEEF', portId: 1 });
    const first = view.getHdmiAudioInventory();
    platform.setPrivateFunctionAvailable('CoreDisplay_DisplayCreateInfoDictionary', true);
    console.log(JSON.stringify([first, view.getHdmiAudioInventory()]));`;
  const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], { env: process.env }).toString();
  const [first, later] = JSON.parse(out);
  assert.deepEqual(first, { screens: [], outputs: ['tv-hdmi'] });
  assert.deepEqual(later, first, 'the lookup is made once per process');
});
