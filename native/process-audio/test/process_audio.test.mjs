import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  platform, loadNative, fourCC, makeToneAndClickWav, readWav16, writeFloatWav, spawnChild, spawnOrphan,
  killProcess, makeAppBundle, until, readFrames, errorWith,
} from '../../audio-capture/test/audio_support.mjs';

const audio = loadNative('zt_process_audio');
platform.audioSetClockSpeed(4);
after(() => platform.audioSetClockSpeed(1));

// Sources a test started are stopped after it, whatever happened in it.
const live = new Set();
function start(id, ...rest) {
  live.add(id);
  return audio.start(id, ...rest);
}
afterEach(() => {
  platform.audioClearFailures();
  for (const id of live) try { audio.stop(id); } catch {}
  live.clear();
  platform.audioSetClockSpeed(4);
  platform.audioSetDefaultTapFormat(stereoFloat);
});

const stereoFloat = { sampleRate: 48000, channels: 2, bits: 32, float: true, interleaved: true };

// A process of this machine playing a signal, with its entry from `list`.
function audioProcess(pid, signal = { kind: 'tone', frequency: 440, amplitude: 0.5 }) {
  const object = platform.audioAddProcess({ pid, signal });
  const entry = audio.list().find((p) => p.pid === pid);
  assert.ok(entry, `process ${pid} is listed`);
  return { object, entry, ref: { pid, startedAt: entry.startedAt } };
}

// A real process outside the studio's tree, which may be captured.
const orphan = () => ({ pid: spawnOrphan() });

function tapOf(sourceId) {
  return platform.audioTaps().find((t) => t.name === `QRB Марло 2 — ${sourceId}`);
}

test('list and exports', () => {
  assert.deepEqual(Object.keys(audio), ['list', 'describeProcess', 'start', 'read', 'update', 'setSuppressed', 'stop']);
  const child = spawnChild();
  const own = audioProcess(child.pid);
  assert.deepEqual(Object.keys(own.entry), ['pid', 'ownProcess', 'startedAt', 'parentPid', 'ancestors', 'name', 'bundleId', 'executable']);
  assert.equal(own.entry.ownProcess, true, 'a child of the studio process is its own');
  assert.equal(own.entry.parentPid, process.pid);
  assert.equal(own.entry.ancestors[0], process.pid);
  assert.equal(own.entry.bundleId, '');
  assert.equal(own.entry.name, 'sleep');
  assert.match(own.entry.startedAt, /^\d+:\d+$/);
  const parent = audioProcess(process.ppid);
  assert.equal(parent.entry.ownProcess, false, 'the parent of the studio process is not part of the studio');
  assert.throws(() => audio.describeProcess('123'), { name: 'TypeError', message: 'Process PID required' });
  assert.equal(audio.describeProcess(child.pid), null);
  platform.audioRemoveProcess(own.object);
  platform.audioRemoveProcess(parent.object);
  killProcess(child.pid);
});

test('a WAV played by a process is captured in every tap format and read back exactly', async () => {
  const wav = makeToneAndClickWav('tone-click.wav');
  const source = readWav16(wav);
  const formats = [
    { name: 'int16 interleaved', format: { ...stereoFloat, bits: 16, float: false }, tolerance: 0 },
    { name: 'int32 interleaved', format: { ...stereoFloat, bits: 32, float: false }, tolerance: 0 },
    { name: 'float32 non-interleaved', format: { ...stereoFloat, interleaved: false }, tolerance: 0 },
    { name: 'float64 interleaved', format: { ...stereoFloat, bits: 64 }, tolerance: 0 },
    { name: 'mono int16', format: { ...stereoFloat, channels: 1, bits: 16, float: false }, tolerance: 2 ** -15, mono: true },
  ];
  for (const { name, format, tolerance, mono } of formats) {
    platform.audioSetDefaultTapFormat(format);
    const child = orphan();
    const p = audioProcess(child.pid, { kind: 'wav', path: wav });
    const started = start(`wav-${name}`, [p.ref], 0, false, true);
    assert.deepEqual({ ...started }, { ok: true, sampleRate: 48000, channels: 2 }, name);
    const frames = await readFrames(() => audio.read(`wav-${name}`, 8192), source.length);
    for (let i = 0; i < source.length; ++i) {
      const [l, r] = source[i];
      const wantL = mono ? (l + r) / 2 : l, wantR = mono ? wantL : r;
      assert.ok(Math.abs(frames[2 * i] - wantL) <= tolerance && Math.abs(frames[2 * i + 1] - wantR) <= tolerance,
        `${name}: frame ${i} is ${frames[2 * i]},${frames[2 * i + 1]}, expected ${wantL},${wantR}`);
    }
    audio.stop(`wav-${name}`);
    platform.audioRemoveProcess(p.object);
    killProcess(child.pid);
  }
  platform.audioSetDefaultTapFormat(stereoFloat);
});

test('non-finite samples arrive as 0; a format change makes every read fail', async () => {
  const wav = writeFloatWav('non-finite.wav', [[0.5, NaN], [Infinity, -Infinity], [0.25, -0.25]]);
  const child = orphan();
  const p = audioProcess(child.pid, { kind: 'wav', path: wav });
  start('nonfinite', [p.ref], 0, false, true);
  const frames = await readFrames(() => audio.read('nonfinite'), 3);
  assert.deepEqual(frames, [0.5, 0, 0, 0, 0.25, -0.25]);
  platform.audioSetTapFormat(tapOf('nonfinite').id, { ...stereoFloat, sampleRate: 44100 });
  await until(() => { try { audio.read('nonfinite'); return false; } catch (e) { return e.code === 'AUDIO_PROCESS_FORMAT_CHANGED'; } }, 'the format change');
  assert.throws(() => audio.read('nonfinite'), errorWith('AUDIO_PROCESS_FORMAT_CHANGED', 'Звуковое устройство изменило формат. Подключите приложение повторно.'));
  audio.stop('nonfinite');
  assert.throws(() => audio.read('nonfinite'), errorWith('AUDIO_PROCESS_NOT_FOUND', 'Звуковой источник уже отключён.'));
  platform.audioRemoveProcess(p.object);
  killProcess(child.pid);
});

test('a reader that stops reading: drops are counted and the position gap equals them', async () => {
  platform.audioSetClockSpeed(16);
  const child = orphan();
  const p = audioProcess(child.pid);
  start('stalled', [p.ref], 0, false, true);
  const aggregate = () => platform.audioDevices().find((d) => d.aggregate && d.tapUIDs[0] === tapOf('stalled').uid);
  await until(() => aggregate().cycles * 512 > 48000 + 8 * 512, 'the ring to overflow');
  platform.audioSetClockSpeed(1);
  let stored = 0, first;
  const read = async () => {
    for (;;) {
      const chunk = audio.read('stalled', 8192);
      if (chunk.frames) { stored += chunk.frames; return chunk; }
      await new Promise((f) => setTimeout(f, 2));
    }
  };
  let chunk;
  while ((chunk = await read()).position === stored - chunk.frames) first = stored;
  assert.equal(first, 48000, 'the ring kept the 48000 frames it held, from position 0');
  assert.ok(chunk.position > 48000 && chunk.droppedFrames >= chunk.position - 48000, 'the next frames come after a gap of dropped frames');
  // Once nothing plays, every frame handed to the ring was either read or dropped.
  platform.audioSetProcessRunning(p.object, false);
  // Drained once the ring stayed empty for two whole device cycles: a cycle
  // under way when the process stopped may still hand the ring its frames.
  let last = chunk;
  let emptySince = null;  // device cycles when the ring was found empty
  await until(() => {
    const c = audio.read('stalled', 8192);
    const cycles = aggregate().cycles;
    if (c.frames) {
      stored += c.frames;
      last = c;
      emptySince = null;
      return false;
    }
    emptySince ??= cycles;
    return cycles >= emptySince + 2 && last.droppedFrames === c.droppedFrames;
  }, 'the ring to drain');
  assert.equal(last.position + last.frames, stored + last.droppedFrames, 'gaps in the positions add up to the drops');
  assert.equal(audio.read('stalled', 0).frames, 0);
  audio.stop('stalled');
  platform.audioRemoveProcess(p.object);
  killProcess(child.pid);
});

test('arguments, the source limit and claims', () => {
  const kids = Array.from({ length: 17 }, () => orphan());
  const procs = kids.map((k) => audioProcess(k.pid));
  assert.throws(() => start('x'), errorWith('AUDIO_PROCESS_ARGUMENT_INVALID', 'Не указан источник звука приложения.'));
  assert.throws(() => start('', [procs[0].ref]), errorWith('AUDIO_PROCESS_ARGUMENT_INVALID', 'Некорректный источник звука приложения.'));
  assert.throws(() => start('я'.repeat(120) + 'x', [procs[0].ref]), errorWith(undefined, 'Некорректный источник звука приложения.'));
  assert.throws(() => start('a', []), errorWith('AUDIO_PROCESS_ARGUMENT_INVALID', 'Не выбрано приложение.'));
  assert.throws(() => start('a', [{ pid: '1' }]), errorWith('AUDIO_PROCESS_ARGUMENT_INVALID', 'Некорректное приложение.'));
  const long = 'я'.repeat(120);  // 240 bytes
  start(long, [procs[0].ref, procs[0].ref]);
  assert.throws(() => start(long, [procs[1].ref]), errorWith('AUDIO_PROCESS_ALREADY_STARTED', 'Источник уже подключён.'));
  assert.throws(() => start('other', [procs[0].ref]), (e) => e.code === 'AUDIO_PROCESS_ALREADY_CLAIMED' && e.status === 0);
  for (let i = 1; i < 16; ++i) start(`s${i}`, [procs[i].ref]);
  assert.throws(() => start('s16', [procs[16].ref]), errorWith('AUDIO_PROCESS_LIMIT', 'Одновременно можно подключить не более 16 звуковых источников.'));
  audio.stop(long);
  start('s16', [procs[16].ref]);
  for (let i = 1; i <= 16; ++i) audio.stop(`s${i}`);
  assert.equal(audio.stop('never-started'), undefined);
  assert.equal(audio.stop(42), undefined);
  procs.forEach((p) => platform.audioRemoveProcess(p.object));
  kids.forEach((k) => killProcess(k.pid));
});

test('process stamps name one process instance', async () => {
  const child = orphan();
  const p = audioProcess(child.pid);
  const [secs, usecs] = p.entry.startedAt.split(':').map(Number);
  const restarted = { pid: child.pid, startedAt: `${secs}:${usecs + 10000}` };
  assert.throws(() => start('stamp', [restarted]), errorWith('AUDIO_PROCESS_REPLACED', 'Приложение закрыто или было перезапущено. Обновите список.'));
  start('stamp', [p.ref]);
  const second = orphan();
  const q = audioProcess(second.pid);
  killProcess(second.pid);
  const gone = () => { try { return / Z /.test(fs.readFileSync(`/proc/${second.pid}/stat`, 'utf8').replace(/^.*\)/, ')')); } catch { return true; } };
  await until(gone, 'the killed process to end');
  assert.ok(!audio.list().some((e) => e.pid === second.pid), 'an ended process is not listed');
  assert.throws(() => audio.update('stamp', [q.ref]), errorWith('AUDIO_PROCESS_REPLACED', 'Приложение перезапущено. Обновите список.'));
  audio.stop('stamp');
  platform.audioRemoveProcess(p.object);
  platform.audioRemoveProcess(q.object);
  killProcess(child.pid);
});

test('the feedback guard refuses the studio tree except an allowed subtree', () => {
  const own = spawnChild();
  const ownProc = audioProcess(own.pid);
  assert.throws(() => start('fb', [ownProc.ref]), errorWith('AUDIO_PROCESS_FEEDBACK_DENIED', 'Нельзя захватывать собственный звуковой выход Студии.'));
  assert.throws(() => start('fb', [ownProc.ref], process.pid), errorWith('AUDIO_PROCESS_FEEDBACK_DENIED'));

  // A browser-like child whose own child may be captured when it is named as the allowed root.
  const root = spawnChild('sh', ['-c', 'sleep 60 & wait']);
  let grandchild;
  const deadline = Date.now() + 10000;
  while (!grandchild && Date.now() < deadline) {
    const line = (() => { try { return fs.readFileSync(`/proc/${root.pid}/task/${root.pid}/children`, 'utf8'); } catch { return ''; } })();
    grandchild = Number(line.trim().split(/\s+/)[0]) || undefined;
  }
  assert.ok(grandchild, 'the shell started its child');
  const inner = audioProcess(grandchild);
  assert.throws(() => start('fb', [inner.ref]), errorWith('AUDIO_PROCESS_FEEDBACK_DENIED'));
  assert.equal(start('fb', [inner.ref], root.pid).ok, true);
  audio.stop('fb');

  // The studio's parent (the shell or launcher that started it) is not the studio's own output.
  const parent = audioProcess(process.ppid);
  assert.equal(start('parent', [parent.ref]).ok, true);
  audio.stop('parent');
  [ownProc, inner, parent].forEach((p) => platform.audioRemoveProcess(p.object));
  killProcess(own.pid);
  killProcess(root.pid);
  killProcess(grandchild);
});

test('pre-arming taps PowerPoint by bundle id before it plays', async () => {
  const exe = makeAppBundle('Microsoft PowerPoint', 'com.microsoft.Powerpoint');
  const pid = spawnOrphan(exe, ['60']);
  await until(() => { try { return fs.readlinkSync(`/proc/${pid}/exe`) === exe; } catch { return false; } }, 'PowerPoint to start');
  const description = audio.describeProcess(pid);
  assert.deepEqual(Object.keys(description), ['pid', 'startedAt', 'parentPid', 'name', 'bundleId', 'prearmPowerPoint']);
  assert.equal(description.bundleId, 'com.microsoft.Powerpoint');
  assert.equal(description.name, 'Microsoft PowerPoint');
  const other = spawnOrphan('sleep', ['60']);
  const otherProc = audioProcess(other);
  assert.throws(() => start('pp', [otherProc.ref], 0, true), errorWith('AUDIO_PROCESS_PREARM_DENIED', 'Предварительное подключение разрешено только для PowerPoint.'));
  const ref = { pid, startedAt: description.startedAt };
  assert.throws(() => start('pp', [ref]), errorWith('AUDIO_PROCESS_NOT_READY', 'Приложение ещё не создало звуковой выход.'));
  start('pp-armed', [ref], 0, true);
  assert.deepEqual(tapOf('pp-armed').bundleIDs, ['com.microsoft.Powerpoint']);
  assert.equal(audio.read('pp-armed').frames, 0, 'nothing plays yet');
  const object = platform.audioAddProcess({ pid, signal: { kind: 'tone', frequency: 1000, amplitude: 0.25 } });
  const frames = await readFrames(() => audio.read('pp-armed', 8192), 2048);
  assert.ok(frames.some((v) => Math.abs(v) > 0.2), 'PowerPoint is heard once it plays');
  audio.stop('pp-armed');
  platform.audioRemoveProcess(object);
  platform.audioRemoveProcess(otherProc.object);
  killProcess(pid);
  killProcess(other);
});

test('update and setSuppressed change the live tap only when something changed', () => {
  const a = orphan(), b = orphan();
  const pa = audioProcess(a.pid), pb = audioProcess(b.pid);
  start('upd', [pa.ref]);
  const changes = () => tapOf('upd').descriptionChanges;
  const sets = () => platform.audioCallCount('AudioObjectSetPropertyData/tdsc');
  const before = sets();
  assert.equal(audio.update('upd', [pa.ref]), true);
  assert.equal(sets(), before, 'the same processes leave the tap alone');
  assert.equal(audio.update('upd', [pb.ref, pa.ref]), true);
  assert.deepEqual(tapOf('upd').processes.sort(), [pa.object, pb.object].sort());
  assert.equal(changes(), 1);
  platform.audioFailCall('AudioObjectSetPropertyData/tdsc', fourCC('nope'));
  assert.throws(() => audio.update('upd', [pa.ref]), (e) => e.code === 'AUDIO_PROCESS_UPDATE_FAILED' && e.status === fourCC('nope'));
  assert.equal(tapOf('upd').processes.length, 2, 'a refused update leaves the tap as it was');
  const silent = orphan();
  assert.throws(() => audio.update('upd', [{ pid: silent.pid, startedAt: readStamp(silent.pid) }]), errorWith('AUDIO_PROCESS_NOT_READY', 'Приложение больше не передаёт звук.'));
  assert.equal(tapOf('upd').muteBehavior, 2);
  assert.equal(platform.audioProcessMuted(pa.object), true);
  assert.equal(audio.setSuppressed('upd', false), true);
  assert.equal(tapOf('upd').muteBehavior, 0);
  assert.equal(platform.audioProcessMuted(pa.object), false);
  assert.throws(() => audio.setSuppressed('upd', 1), errorWith('AUDIO_PROCESS_ARGUMENT_INVALID', 'Не указан режим звука приложения.'));
  assert.throws(() => audio.setSuppressed('gone', true), errorWith('AUDIO_PROCESS_NOT_FOUND', 'Звуковой источник отключён.'));
  audio.stop('upd');
  [pa, pb].forEach((p) => platform.audioRemoveProcess(p.object));
  [a, b, silent].forEach((k) => killProcess(k.pid));
});

// The stamp `list` would give a process that has no audio object.
function readStamp(pid) {
  const object = platform.audioAddProcess({ pid });
  const stamp = audio.list().find((e) => e.pid === pid).startedAt;
  platform.audioRemoveProcess(object);
  return stamp;
}

test('a failed start frees its processes for other sources; a failed stop keeps the source for a retry', () => {
  const child = orphan();
  const p = audioProcess(child.pid);
  platform.audioFailCall('AudioHardwareCreateProcessTap', fourCC('!obj'));
  assert.throws(() => start('failing', [p.ref]), (e) =>
    e.code === 'AUDIO_PROCESS_TAP_FAILED' && e.status === fourCC('!obj') &&
    e.message === 'Не удалось подключить звук приложения. Проверьте разрешение на запись системного звука.');
  assert.equal(audio.read('failing').frames, 0, 'the failed source stays registered');
  assert.throws(() => start('failing', [p.ref]), errorWith('AUDIO_PROCESS_ALREADY_STARTED'));
  assert.equal(start('second', [p.ref]).ok, true, 'the process is free for another source');
  audio.stop('failing');

  platform.audioFailCall('AudioHardwareDestroyAggregateDevice', fourCC('what'));
  assert.throws(() => audio.stop('second'), (e) =>
    e.code === 'AUDIO_PROCESS_STOP_FAILED' && e.status === fourCC('what') && e.message === 'Звуковой источник не подтвердил полное отключение.');
  assert.ok(tapOf('second'), 'the tap waits for the aggregate');
  assert.equal(typeof audio.read('second').frames, 'number', 'the source is still registered');
  assert.equal(audio.stop('second'), undefined);
  assert.equal(tapOf('second'), undefined);
  assert.throws(() => audio.read('second'), errorWith('AUDIO_PROCESS_NOT_FOUND'));
  platform.audioRemoveProcess(p.object);
  killProcess(child.pid);
});
