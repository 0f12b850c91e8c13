// Listing, opening and closing capture-card inputs.
import assert from 'node:assert/strict';
import test from 'node:test';
import { cards, code, devices, platform } from './decklink_support.mjs';

test('devices are listed with their ids, names and embedded audio, in order', () => {
  devices(
    { persistentId: 1234, displayName: 'DeckLink Mini Recorder 4K', maxAudioChannels: 8 },
    { topologicalId: 7, displayName: 'UltraStudio Recorder 3G', maxAudioChannels: 1 },
    { persistentId: 5, displayName: 'Output only', hasInput: false },
    { displayName: 'No ids' },
    { persistentId: 6, displayName: '' },
    { persistentId: 8, displayName: 'No attributes', hasAttributes: false },
    { persistentId: 9, displayName: 'Карта захвата', maxAudioChannels: 0 },
  );
  assert.deepEqual(cards.list(), [
    { id: 'decklink:1234', name: 'DeckLink Mini Recorder 4K', embeddedAudio: true },
    { id: 'decklink:-7', name: 'UltraStudio Recorder 3G', embeddedAudio: false },
    { id: 'decklink:9', name: 'Карта захвата', embeddedAudio: false },
  ]);
});

test('start opens the chosen mode with 2vuy video and 48 kHz stereo, once', () => {
  const cases = [
    { spec: { displayModes: ['Hp60', 'Hp50', 'Hp59'], detectedMode: 'Hp59' }, mode: 'Hp59', why: 'the detected mode wins' },
    { spec: { displayModes: ['Hp60', 'Hp50'] }, mode: 'Hp50', why: '1080p50 without a detected mode' },
    { spec: { displayModes: ['Hp60', 'Hp59'], detectedMode: 'Hp50' }, mode: 'Hp60', why: 'else the first listed mode' },
  ];
  for (const { spec, mode, why } of cases) {
    const [index] = devices({ persistentId: 1, ...spec });
    cards.start('decklink:1');
    cards.start('decklink:1');
    const state = platform.decklinkInputState(index);
    assert.equal(state.videoMode, code(mode), why);
    assert.deepEqual(
      { ...state, calls: undefined, videoMode: undefined },
      { videoEnabled: true, audioEnabled: true, callbackSet: true, streamsStarted: true, videoMode: undefined,
        pixelFormat: code('2vuy'), videoFlags: 1, audioRate: 48000, audioType: 16, audioChannels: 2, calls: undefined });
    assert.equal(state.calls.filter((c) => c === 'StartStreams').length, 1, 'a second start is a no-op');
    assert.equal(cards.read('decklink:1', false, false).mode, code(mode));
    cards.stop('decklink:1');
    assert.deepEqual(platform.decklinkInputState(index).calls.slice(-4),
      ['StopStreams', 'SetCallback', 'DisableAudioInput', 'DisableVideoInput']);
  }
});

test('a device without embedded audio or format detection opens without them', () => {
  const [index] = devices({ persistentId: 2, maxAudioChannels: 1, formatDetection: false });
  cards.start('decklink:2');
  const state = platform.decklinkInputState(index);
  assert.equal(state.audioEnabled, false);
  assert.equal(state.videoFlags, 0);
  assert.ok(!state.calls.includes('EnableAudioInput'));
  cards.stop('decklink:2');
});

test('start failures name their HRESULT and leave nothing switched on', () => {
  const [index] = devices({ persistentId: 3 }, { persistentId: 4, displayModes: [] });
  assert.throws(() => cards.start('decklink:99'), { message: 'Устройство DeckLink недоступно (0x80000008)' });
  assert.throws(() => cards.start('decklink:4'), { message: 'DeckLink не открыл вход (0x80000008)' });

  platform.decklinkFailNext('StartStreams', 0x80000001 | 0);
  assert.throws(() => cards.start('decklink:3'), { message: 'DeckLink не открыл вход (0x80000001)' });
  const state = platform.decklinkInputState(index);
  assert.deepEqual([state.videoEnabled, state.audioEnabled, state.callbackSet, state.streamsStarted],
    [false, false, false, false]);
  assert.deepEqual(state.calls.slice(-3), ['SetCallback', 'DisableAudioInput', 'DisableVideoInput']);
  assert.throws(() => cards.read('decklink:3', true, true), { message: 'Захват DeckLink остановлен (0x80000008)' });

  platform.decklinkFailNext('EnableAudioInput', 0x80000008 | 0);
  assert.throws(() => cards.start('decklink:3'), { message: 'DeckLink не открыл вход (0x80000008)' });
  assert.equal(platform.decklinkInputState(index).videoEnabled, false, 'video disabled again');
  cards.start('decklink:3');
  cards.stop('decklink:3');
  cards.stop('decklink:3');
  cards.stop('never started');
});
