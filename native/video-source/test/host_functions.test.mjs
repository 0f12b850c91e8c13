// The host functions of qrb_video_source: the player's life, the status
// answer, and every argument and state error in the plug-in's one error form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clip, consumer, expectFailure, readyPlayer, video, waitStatus, withPlayer } from './video_support.mjs';

const STATUS_KEYS = ['exists', 'parked', 'resizeFailed', 'seekPending', 'epoch', 'contextReady', 'ready',
  'generation', 'width', 'height', 'rendered', 'busy', 'time-pos', 'duration', 'estimated-vf-fps', 'paused',
  'eofReached', 'hardware', 'directFrames', 'legacyFrames', 'directPts', 'directRotation', 'error'];

test('without a player: status says only that none exists, and every call fails', () => {
  assert.deepEqual(video.status(), { exists: false });
  assert.equal(video.getFrameProviderHandle(), null);
  const cases = [
    [() => video.subscribeFrames(() => {}), 'Не указан обработчик готового кадра.'],
    [() => video.load('/a.mp4', 64, 36), 'Не указан видеофайл.'],
    [() => video.unload(), 'Нет активного файла для освобождения.'],
    [() => video.resize(64, 36), 'Размер видеокадра не задан.'],
    [() => video.property('pause', true), 'Некорректная видеокоманда.'],
  ];
  for (const [call, message] of cases) expectFailure(call, message);
  video.dispose();
});

test('create: the render thread becomes ready; load before that fails and changes nothing', async () => {
  const file = clip();
  video.create(true);
  try {
    expectFailure(() => video.create(true), 'Видеодекодер уже создан.');
    const early = video.status();
    if (!early.contextReady) {
      expectFailure(() => video.load(file, 1280, 720), 'Контекст видеодекодера ещё не подготовлен.');
      assert.equal(video.status().epoch, early.epoch);
    }
    const ready = await waitStatus('contextReady', (s) => s.contextReady);
    assert.deepEqual(Object.keys(ready), STATUS_KEYS);
    assert.equal(ready.epoch, early.contextReady ? ready.epoch : early.epoch);
    assert.equal(ready.paused, true);
    assert.equal(ready['estimated-vf-fps'], 30);
    assert.equal(ready.generation, 0);
    assert.equal(ready.error, '');
  } finally {
    video.dispose();
  }
  assert.deepEqual(video.status(), { exists: false });
});

test('argument and state errors of a ready player are Errors with code and nativeStatus', async () => {
  await withPlayer(async () => {
    const file = clip();
    const cases = [
      [() => video.subscribeFrames(), 'Не указан обработчик готового кадра.'],
      [() => video.subscribeFrames('x'), 'Не указан обработчик готового кадра.'],
      [() => video.load(), 'Не указан видеофайл.'],
      [() => video.load(7, 64, 36), 'Не указан видеофайл.'],
      [() => video.load(file), 'Не указаны размеры подготовленного видеоматериала.'],
      [() => video.load(file, 64), 'Не указаны размеры подготовленного видеоматериала.'],
      [() => video.load(file, '64', 36), 'Не указаны размеры подготовленного видеоматериала.'],
      [() => video.load(file, 64, 36, { start: NaN }), 'Некорректная позиция перемотки.'],
      [() => video.load(file, 64, 36, { start: Infinity }), 'Некорректная позиция перемотки.'],
      [() => video.unload(), 'Нет активного файла для освобождения.'],
      [() => video.resize(64, 36), 'Размер видеокадра не задан.'],
      [() => video.property(), 'Некорректная видеокоманда.'],
      [() => video.property('pause'), 'Некорректная видеокоманда.'],
      [() => video.property(1, true), 'Некорректная видеокоманда.'],
      [() => video.property('vo', 'null'), 'Эта настройка не принадлежит видеодекодеру.'],
      [() => video.property('pause', {}), 'Некорректное значение видеонастройки.'],
      [() => video.property('time-pos', -1), 'Некорректная позиция перемотки.'],
      [() => video.property('time-pos', NaN), 'Некорректная позиция перемотки.'],
      [() => video.property('time-pos', '3'), 'Некорректная позиция перемотки.'],
    ];
    for (const [call, message] of cases) expectFailure(call, message);
    video.subscribeFrames(() => {});
    expectFailure(() => video.subscribeFrames(() => {}), 'Обработчик видеокадра уже установлен.');
    const status = video.status();
    assert.equal(status.epoch, 1, 'no failed call closed the gate');
    assert.equal(status.seekPending, false);
  });
});

// The engine's error texts, by the negated code.
const ENGINE_ERRORS = ['success', 'event queue full', 'memory allocation failed', 'core not initialized',
  'invalid parameter', 'option not found', 'unsupported format for accessing option', 'error setting option',
  'property not found', 'unsupported format for accessing property', 'property unavailable',
  'error accessing property', 'error running command'];

test('an engine refusal carries the engine code and its text', async () => {
  await withPlayer(async () => {
    for (const [name, value] of [['volume', 'loud'], ['speed', true], ['ab-loop-count', 'many']]) {
      assert.throws(() => video.property(name, value), (error) => {
        assert.equal(error.code, 'NATIVE_VIDEO_FAILED');
        assert.ok(error.nativeStatus < -1, `${name}: status ${error.nativeStatus}`);
        assert.equal(error.message, ENGINE_ERRORS[-error.nativeStatus]);
        return true;
      });
    }
  });
});

test('load options: start below 0 starts at 0, a non-positive end is dropped, silent plays no audio', async () => {
  await withPlayer(async () => {
    video.load(clip({ seconds: 3 }), 320, 180, { start: -5, end: 0, silent: true });
    const s = await waitStatus('the first frame', (st) => st.generation > 0);
    assert.ok(s['time-pos'] >= 0 && s['time-pos'] < 0.5, `time-pos ${s['time-pos']}`);
    assert.ok(Math.abs(s.duration - 3) < 0.1, `duration ${s.duration}`);
    video.property('pause', false);
    await waitStatus('the end of the clip', (st) => st.eofReached, 60_000);
  }, false);
});

test('resize bounds', async () => {
  await withPlayer(async () => {
    video.load(clip(), 320, 180);
    for (const [w, h] of [[3841, 100], [0, 100], [100, 0], [100, 2161], [-1, 100]])
      expectFailure(() => video.resize(w, h), 'Недопустимый размер кадра Основного выхода.');
    expectFailure(() => video.resize(100), 'Размер видеокадра не задан.');
    video.resize(3840, 2160);
    video.resize(1, 1);
  });
});

test('unload parks the player; a second unload fails; create works again after dispose', async () => {
  await readyPlayer();
  try {
    video.load(clip(), 320, 180);
    await waitStatus('the first frame', (s) => s.generation > 0);
    const reader = consumer();
    video.unload();
    expectFailure(() => video.unload(), 'Нет активного файла для освобождения.');
    const parked = await waitStatus('parked', (s) => s.parked);
    assert.equal(parked.ready, false);
    assert.equal(reader.acquire('current'), null, 'readers see no frame once released');
    assert.equal(reader.status().live, false);
    expectFailure(() => video.resize(64, 36), 'Размер видеокадра не задан.');
  } finally {
    video.dispose();
  }
  await readyPlayer();
  video.dispose();
});
