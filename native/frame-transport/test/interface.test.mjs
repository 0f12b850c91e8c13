// The plug-in as the host loads it: exports, limits, argument refusals and
// diagnostics, within one process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { loadNative, loadTestNative, outDir } from '../../../scripts/test-support/native.mjs';

const transport = loadNative('qrb_frame_transport');
const providers = loadTestNative('frame_provider_probe_a');
const failed = (message, nativeStatus = 5) => ({ message, nativeStatus, code: 'GPU_FRAME_TRANSPORT_FAILED' });

test('the exports, in their order', () => {
  assert.deepEqual(Object.keys(transport), ['publisherState', 'openNativeSource', 'closeNativeSource', 'startPublisher',
    'stopPublisher', 'createReceiver', 'allowSource', 'closeReceiver', 'sendFrame', 'diagnostics']);
});

test('two receivers at most, listed by name and gone from diagnostics at once when closed', async () => {
  assert.deepEqual(transport.diagnostics(), []);
  assert.throws(() => transport.createReceiver(), failed('Не указан получатель GPU-кадров.'));
  const a = transport.createReceiver(() => {});
  const b = transport.createReceiver(() => {});
  assert.match(a, new RegExp(`^com\\.qrbstudio\\.frames\\.${process.pid}\\.[0-9A-F-]{36}$`));
  assert.notEqual(a, b);
  assert.throws(() => transport.createReceiver(() => {}), failed('Получатель GPU-кадров уже создан.'));
  assert.deepEqual(transport.diagnostics().map((d) => d.name), [a, b].sort());
  const closing = transport.closeReceiver(a);
  assert.deepEqual(transport.diagnostics().map((d) => d.name), [b]);
  await closing;
  const c = transport.createReceiver(() => {});
  assert.notEqual(c, a);
  await Promise.all([transport.closeReceiver(b), transport.closeReceiver(c), transport.closeReceiver('unknown')]);
  assert.deepEqual(transport.diagnostics(), []);
});

test('allowSource and openNativeSource refuse bad owners; sixteen sources at most', async () => {
  const name = transport.createReceiver(() => {});
  const refusals = [
    [() => transport.allowSource(name, 'a'), 'Не указан владелец GPU-источника.'],
    [() => transport.allowSource(name, 'a', '1'), 'Не указан владелец GPU-источника.'],
    [() => transport.allowSource('other', 'a', 1), 'Получатель GPU-кадров уже закрыт.'],
    [() => transport.allowSource(name, '', 1), 'Некорректный владелец GPU-источника.'],
    [() => transport.allowSource(name, 'x'.repeat(64), 1), 'Некорректный владелец GPU-источника.'],
    [() => transport.allowSource(name, 'a', -1), 'Некорректный владелец GPU-источника.'],
    [() => transport.openNativeSource(name, 'a'), 'NATIVE_SOURCE_ARGUMENTS'],
    [() => transport.openNativeSource('other', 'a', 1), 'NATIVE_RECEIVER_CLOSED'],
    [() => transport.openNativeSource(name, 'a', 0), 'NATIVE_SOURCE_IDENTITY'],
    [() => transport.openNativeSource(name, 'x'.repeat(64), 1), 'NATIVE_SOURCE_IDENTITY'],
  ];
  for (const [call, message] of refusals) assert.throws(call, failed(message));
  assert.equal(transport.allowSource(name, 'x'.repeat(63), 0), undefined);

  const handles = [];
  for (let i = 0; i < 16; i++) handles.push(transport.openNativeSource(name, `source-${i}`, String(process.pid)));
  assert.equal(providers.consume(handles[0]).status().live, true);
  assert.throws(() => transport.openNativeSource(name, 'source-0', process.pid), failed('NATIVE_SOURCE_EXISTS'));
  assert.throws(() => transport.openNativeSource(name, 'source-16', process.pid), failed('NATIVE_SOURCE_QUARANTINE_LIMIT'));
  assert.throws(() => transport.closeReceiver(name), failed('NATIVE_SOURCES_MUST_DRAIN_BEFORE_RECEIVER'));
  await Promise.all(handles.map((_, i) => transport.closeNativeSource(name, `source-${i}`)));
  assert.equal(providers.consume(handles[0]).status().live, false, 'a closed source leaves its provider empty');
  await transport.closeNativeSource(name, 'never-opened');
  await transport.closeReceiver(name);
});

test('one publisher per environment; bad providers, tokens and names are refused', () => {
  const ring = providers.createRingWriter(16, 16, 4);
  const name = 'n'.repeat(127);
  assert.throws(() => transport.startPublisher(ring.handle(), name), failed('NATIVE_PROVIDER_REQUIRED'));
  assert.throws(() => transport.startPublisher({}, name, 't'), failed('NATIVE_PROVIDER_REQUIRED'));
  assert.throws(() => transport.startPublisher(providers.foreignExternal(), name, 't'), TypeError);
  assert.throws(() => transport.startPublisher(ring.handle(), 'n'.repeat(128), 't'), failed('NATIVE_PUBLISHER_FAILED'));
  assert.throws(() => transport.startPublisher(ring.handle(), name, 't'.repeat(64)), failed('NATIVE_PUBLISHER_FAILED'));
  assert.throws(() => transport.startPublisher(ring.handle(), name, ''), failed('NATIVE_PUBLISHER_FAILED'));
  assert.equal(transport.startPublisher(ring.handle(), name, 't'), undefined);
  assert.throws(() => transport.startPublisher(ring.handle(), name, 't'), failed('NATIVE_PUBLISHER_EXISTS'));
  ring.write();
  // The receiver's name does not exist: the first frame's look-up fails.
  const until = Date.now() + 5000;
  while (transport.publisherState().nativeStatus === 0 && Date.now() < until);
  assert.deepEqual(transport.publisherState(),
    { running: true, nativeStatus: 1102, forwardedFrames: 0, returnedFrames: 0, overdueFrames: 0 });
  transport.stopPublisher();
  assert.equal(transport.publisherState().running, false);
  assert.equal(transport.startPublisher(ring.handle(), name, 't'), undefined);
  transport.stopPublisher();
  transport.stopPublisher();
});

test('ending an environment stops its publisher and receivers and removes their names', async () => {
  const { Worker } = await import('node:worker_threads');
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const transport = require(workerData.plugin);
    const providers = require(workerData.probe);
    const names = [transport.createReceiver(() => {}), transport.createReceiver(() => {})];
    transport.openNativeSource(names[0], 'held', process.pid);
    const ring = providers.createRingWriter(16, 16, 4);
    transport.startPublisher(ring.handle(), names[0], 'held');
    ring.write();
    parentPort.postMessage(names);
  `, { eval: true, workerData: {
    plugin: path.join(outDir, 'native/qrb_frame_transport/qrb_frame_transport.node'),
    probe: path.join(outDir, 'test-native/frame_provider_probe_a/frame_provider_probe_a.node'),
  } });
  const names = await new Promise((resolve) => worker.once('message', resolve));
  const platform = loadTestNative('qrb_platform_testing');
  const surface = platform.createSurface(8, 8, 'BGRA');
  assert.equal(transport.sendFrame(names[1], 'held', 1, 1, true, surface.handle), true);
  await worker.terminate();
  for (const name of names) {
    assert.throws(() => transport.sendFrame(name, 'held', 2, 2, true, surface.handle),
      failed('Получатель GPU-кадра недоступен.', 1102));
  }
  platform.releaseSurface(surface.id);
});
