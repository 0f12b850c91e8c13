// The module's interface: its 32 exports in order, the shared argument
// readers' errors, main-thread refusals from a worker, native surface
// handles, and the checks on view handles that name no live view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { view, platform, freshDesk, pointerBuffer } from './output_view_support.mjs';

const EXPORTS = ['getHdmiAudioInventory', 'getNativeRetirementDiagnostics', 'getNativeOutputViewCapabilities',
  'ensureIndependentExternalDisplay', 'probeOutputWindowHandle', 'setOutputWindowProtection',
  'attachNativeOutputSurface', 'removeNativeOutputSurface', 'setNativeOutputSurfaceVisible',
  'setNativeOutputSurfaceOccluded', 'getNativeOutputSurfaceHandle', 'upsertNativeSurface',
  'upsertStaticImageSurface', 'createStaticImageFrameProvider', 'updateStaticImageFrameProvider',
  'updateStaticBitmapFrameProvider', 'acquireFrameProviderSharedTexture', 'getFrameProviderIOSurfaceFrame',
  'upsertIOSurfaceSurface', 'bindFrameProviderSurface', 'setFrameProviderSurfaceTransform',
  'getNativeSurfaceDiagnostics', 'getPhysicalPresentationTrace', 'getNativeWindowVideoViews',
  'setKeyedNativeSurfaceVisible', 'transitionKeyedNativeSurfaces', 'transitionKeyedNativeSurface',
  'transitionKeyedNativeSurfaceContent', 'transitionOutputWindowContent', 'setKeyedNativeSurfaceOcclusions',
  'removeKeyedNativeSurface', 'getKeyedNativeSurfaceHandle'];

test('the module registers its 32 exports in order, with the constant capabilities', () => {
  assert.deepEqual(Object.keys(view), EXPORTS);
  assert.deepEqual(view.getNativeOutputViewCapabilities('ignored'), {
    ok: true, platform: 'macOS', hasCocoa: true, surfaceBoundary: true, ownsPlayer: false,
    ownsRenderPipeline: false, goal: 'Native NSView and NSWindow boundary for the single qov-engine GPU pipeline',
  });
  assert.deepEqual(view.getNativeRetirementDiagnostics(), { pending: 0, clock: 'physical-display' });
});

test('argument errors are TypeErrors with the fixed texts', () => {
  const { content } = freshDesk();
  const cases = [
    [() => view.probeOutputWindowHandle(), 'native view handle buffer is required'],
    [() => view.setOutputWindowProtection(), 'native view handle buffer is required'],
    [() => view.attachNativeOutputSurface(), 'native view handle buffer is required'],
    [() => view.probeOutputWindowHandle(Buffer.alloc(7)), 'native view handle buffer is too small'],
    [() => view.probeOutputWindowHandle(42), 'native view handle must be Buffer'],
    [() => view.probeOutputWindowHandle('abc'), 'native view handle must be Buffer'],
    [() => view.upsertNativeSurface('a', content), 'surface id, native parent handle and bounds are required'],
    [() => view.upsertNativeSurface(7, content, {}), 'surface id must be a string'],
    [() => view.upsertNativeSurface('a', content, 5), 'surface bounds object and parent are required'],
    [() => view.upsertStaticImageSurface('a', content, {}, 'png'),
      'surface id, native parent handle, bounds and PNG buffer are required'],
    [() => view.upsertIOSurfaceSurface('a', content, {}, '3'),
      'surface id, native parent handle, bounds and IOSurface id are required'],
    [() => view.createStaticImageFrameProvider('png'), 'PNG buffer is required'],
    [() => view.updateStaticImageFrameProvider({}, Buffer.alloc(4)), 'FrameProvider handle and PNG buffer are required'],
    [() => view.updateStaticBitmapFrameProvider(null, Buffer.alloc(4), 1, 1),
      'FrameProvider handle, BGRA bitmap, width and height are required'],
    [() => view.acquireFrameProviderSharedTexture(), 'FrameProvider handle is required'],
    [() => view.getFrameProviderIOSurfaceFrame({}), 'FrameProvider handle is required'],
    [() => view.setKeyedNativeSurfaceOcclusions('a', {}), 'surface id and occlusion rectangles are required'],
    [() => view.transitionKeyedNativeSurfaces('a', 'b', 'cut'),
      'outgoing id, incoming id, transition id and duration are required'],
    [() => view.transitionKeyedNativeSurface('a', 'cut', 0),
      'surface id, transition id, duration and direction are required'],
    [() => view.getKeyedNativeSurfaceHandle(12), 'surface id must be a string'],
  ];
  for (const [call, message] of cases) assert.throws(call, { name: 'TypeError', message }, message);
  assert.deepEqual(view.setKeyedNativeSurfaceVisible('a'), { ok: false, message: 'surface id and visible are required' });
  assert.deepEqual(view.removeKeyedNativeSurface(), { ok: false, message: 'surface id is required' });
  assert.deepEqual(view.transitionKeyedNativeSurfaceContent('a', 'cut'),
    { ok: false, message: 'surface id, transition id and duration are required' });
  assert.deepEqual(view.transitionOutputWindowContent(content, 'cut'),
    { ok: false, message: 'window handle, transition id and duration are required' });
  assert.equal(view.getKeyedNativeSurfaceHandle(), null);
});

test('a handle that names no live view gives no view and no exception', () => {
  const { content } = freshDesk();
  const notFound = { ok: false, handleType: 'NSView', hasWindow: false, message: 'NSView not found from Electron handle' };
  assert.deepEqual(view.probeOutputWindowHandle(Buffer.alloc(8)), notFound);
  // A pointer to memory that is not a view (a freed view's address) is refused before use.
  const gone = platform.createView(content, { x: 0, y: 0, width: 10, height: 10 });
  platform.destroyView(gone);
  assert.deepEqual(view.probeOutputWindowHandle(gone), notFound);
  assert.deepEqual(view.probeOutputWindowHandle(pointerBuffer(0x1234560)), notFound);
  assert.deepEqual(view.upsertNativeSurface('ghost', gone, {}),
    { ok: false, message: 'surface id or parent is unavailable' });
  const longer = Buffer.concat([content, Buffer.from([1, 2, 3, 4])]);
  assert.equal(view.probeOutputWindowHandle(longer).ok, true, 'bytes after the eighth are ignored');
});

test('an id given as a number throws and the export answers as for a missing surface', () => {
  freshDesk();
  assert.throws(() => view.setKeyedNativeSurfaceVisible(5, true), { name: 'TypeError', message: 'surface id must be a string' });
  assert.throws(() => view.removeKeyedNativeSurface(5), { message: 'surface id must be a string' });
});

test('native surface handles are new externals each time and null without a surface', () => {
  const { content } = freshDesk();
  assert.equal(view.getNativeOutputSurfaceHandle(), null);
  assert.equal(view.getKeyedNativeSurfaceHandle('never-made'), null);
  view.attachNativeOutputSurface(content);
  const a = view.getNativeOutputSurfaceHandle();
  const b = view.getNativeOutputSurfaceHandle();
  assert.equal(typeof a, 'object');
  assert.notEqual(a, b);
  view.upsertNativeSurface('handle-test', content, { x: 0, y: 0, width: 10, height: 10 });
  assert.notEqual(view.getKeyedNativeSurfaceHandle('handle-test'), null);
  view.removeKeyedNativeSurface('handle-test');
  assert.equal(view.getKeyedNativeSurfaceHandle('handle-test'), null);
  view.removeNativeOutputSurface();
});

test('view work refuses to run off the main thread', async () => {
  const { content } = freshDesk();
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const v = require(workerData.path);
    const h = Buffer.from(workerData.handle);
    parentPort.postMessage([
      v.upsertNativeSurface('w', h, {}),
      v.setKeyedNativeSurfaceOcclusions('w', []),
      v.transitionKeyedNativeSurfaces('a', 'b', 'cut', 0),
      v.transitionKeyedNativeSurface('a', 'cut', 0, 'in'),
      v.upsertStaticImageSurface('w', h, {}, Buffer.alloc(1)),
      v.upsertIOSurfaceSurface('w', h, {}, 1),
      v.getNativeWindowVideoViews(h),
    ]);`;
  const { outDir } = await import('../../../scripts/test-support/native.mjs');
  const modulePath = `${outDir}/native/zt_qov_output_view/zt_qov_output_view.node`;
  const answers = await new Promise((resolve, reject) => {
    const w = new Worker(script, { eval: true, workerData: { path: modulePath, handle: [...content] } });
    w.once('message', resolve);
    w.once('error', reject);
  });
  assert.deepEqual(answers.map((a) => a.message), [
    'surface update must run on main thread', 'surface mask must run on main thread',
    'surface transition must run on main thread', 'surface transition must run on main thread',
    'static surface update must run on main thread', 'IOSurface update must run on main thread',
    'window view diagnostics require main thread and native handle']);
  assert.ok(answers.every((a) => a.ok === false));
  assert.deepEqual(platform.viewInfo(content).subviews, [], 'nothing was made');
});
