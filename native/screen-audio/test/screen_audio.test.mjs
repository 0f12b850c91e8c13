import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  platform, loadNative, fourCC, spawnOrphan, killProcess, until, readFrames, errorWith,
} from '../../audio-capture/test/audio_support.mjs';

const screen = loadNative('zt_screen_audio');
const processAudio = loadNative('zt_process_audio');  // its `list` gives the stamps the host passes
platform.audioSetClockSpeed(4);
after(() => platform.audioSetClockSpeed(1));

// Whatever a test left running is stopped after it.
afterEach(() => {
  platform.audioClearFailures();
  for (const id of ['cap', 'other', 'sys', 'fmt', 'again']) try { screen.stop(id); } catch {}
});

const tap = () => platform.audioTaps().find((t) => t.name === 'QRB Марло — звук захвата экрана');
const stampOf = (pid) => processAudio.list().find((p) => p.pid === pid).startedAt;

test('exports and screen-capture permission', () => {
  assert.deepEqual(Object.keys(screen), ['requestScreenAccess', 'start', 'read', 'update', 'stop']);
  platform.screenCaptureAnswer(false);
  assert.equal(screen.requestScreenAccess(), false);
  platform.screenCaptureAnswer(true);
  assert.equal(screen.requestScreenAccess(), true);
});

test('the studio\'s own processes are this process and its descendants, not its parent\'s', () => {
  assert.throws(() => screen.start(), errorWith('SCREEN_AUDIO_INVALID', 'Не указан звуковой захват экрана.'));
  const parent = platform.audioAddProcess({ pid: process.ppid });
  assert.throws(() => screen.start('cap'), errorWith('SCREEN_AUDIO_OWN_PROCESSES_NOT_READY', 'Не удалось безопасно исключить звук самой Студии.'));
  const started = screen.start('cap', undefined, false);
  assert.deepEqual({ ...started }, { sampleRate: 48000, channels: 2, excludedProcesses: 0 }, 'without suppress no own process is needed');
  assert.equal(tap().muteBehavior, 0);
  screen.stop('cap');
  const own = platform.audioAddProcess({ pid: process.pid, bundleId: 'com.qrbstudio.studio' });
  const withOwn = screen.start('cap');
  assert.equal(withOwn.excludedProcesses, 1);
  assert.deepEqual(tap().processes, [own]);
  assert.deepEqual(tap().bundleIDs, ['com.qrbstudio.studio']);
  assert.equal(tap().exclusive, true);
  assert.equal(tap().muteBehavior, 2);
  assert.throws(() => screen.start('other'), errorWith('SCREEN_AUDIO_ALREADY_STARTED', 'Системный звуковой захват уже подключён.'));
  assert.throws(() => screen.read('other'), errorWith('SCREEN_AUDIO_MISSING', 'Захват звука экрана отключён.'));
  assert.throws(() => screen.read(5), errorWith('SCREEN_AUDIO_MISSING'));
  screen.stop('cap');
  assert.equal(tap(), undefined);
  platform.audioRemoveProcess(parent);
  platform.audioRemoveProcess(own);
});

test('system capture hears everything but the studio, and recomputes exclusions only when they change', async () => {
  const own = platform.audioAddProcess({ pid: process.pid, signal: { kind: 'tone', frequency: 3000, amplitude: 0.5 } });
  const playerPid = spawnOrphan();
  const player = platform.audioAddProcess({ pid: playerPid, signal: { kind: 'tone', frequency: 440, amplitude: 0.25 } });
  assert.throws(() => screen.start('sys', 'nope'), { name: 'TypeError', message: 'Invalid capture exclusions' });
  screen.start('sys');
  const frames = await readFrames(() => screen.read('sys', 8192), 4096);
  for (let i = 0; i < 4096; ++i)
    assert.ok(Math.abs(frames[2 * i] - 0.25 * Math.sin(2 * Math.PI * 440 * i / 48000)) < 1e-5, `frame ${i} is the player's alone`);

  const changes = () => tap().descriptionChanges;
  assert.equal(screen.update('sys'), true);
  assert.equal(changes(), 0, 'nothing changed, nothing applied');
  const request = { pid: playerPid, startedAt: stampOf(playerPid), bundleId: 'com.example.player' };
  const stale = { pid: playerPid, startedAt: '1:1', bundleId: 'com.example.stale' };
  assert.equal(screen.update('sys', [stale]), true);
  assert.equal(changes(), 0, 'an exclusion whose process restarted is ignored');
  assert.equal(screen.update('sys', [request]), true);
  assert.equal(changes(), 1);
  assert.deepEqual(tap().processes.sort(), [own, player].sort());
  assert.deepEqual(tap().bundleIDs, ['com.example.player']);
  assert.equal(screen.update('sys', undefined), true);
  assert.equal(changes(), 1, 'the kept requests give the same set');
  platform.audioFailCall('AudioObjectSetPropertyData/tdsc', fourCC('nope'));
  assert.throws(() => screen.update('sys', []), (e) => e.code === 'SCREEN_AUDIO_UPDATE_FAILED' && e.status === fourCC('nope'));
  assert.equal(tap().processes.length, 2, 'a refused update keeps the tap');
  assert.equal(screen.update('sys', []), true);
  assert.equal(changes(), 2);

  platform.audioRemoveProcess(own);
  assert.throws(() => screen.update('sys'), errorWith('SCREEN_AUDIO_EXCLUSIONS_LOST', 'Не удалось исключить собственный звук Студии.'));
  screen.stop('sys');
  platform.audioRemoveProcess(player);
  killProcess(playerPid);
});

test('a format change fails reads; a failed stop keeps the capture for a retry', async () => {
  const own = platform.audioAddProcess({ pid: process.pid });
  screen.start('fmt');
  platform.audioSetTapFormat(tap().id, { sampleRate: 96000, channels: 2, bits: 32, float: true, interleaved: true });
  await until(() => { try { screen.read('fmt'); return false; } catch (e) { return e.code === 'SCREEN_AUDIO_FORMAT_CHANGED'; } }, 'the format change');
  platform.audioFailCall('AudioHardwareDestroyProcessTap', fourCC('what'));
  assert.throws(() => screen.stop('fmt'), (e) =>
    e.code === 'SCREEN_AUDIO_STOP_FAILED' && e.status === fourCC('what') && e.message === 'Захват экрана не подтвердил остановку.');
  assert.throws(() => screen.start('again'), errorWith('SCREEN_AUDIO_ALREADY_STARTED'));
  screen.stop('fmt');
  assert.equal(tap(), undefined);
  assert.equal(screen.start('again').channels, 2);
  screen.stop('again');
  platform.audioRemoveProcess(own);
});
