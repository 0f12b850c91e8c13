// The environment cleanup hook tears captures down when the host exits; a
// host that is killed leaves its tap and aggregate in the audio server, where
// a later process finds them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { platform, spawnOrphan, killProcess, outDir } from '../../audio-capture/test/audio_support.mjs';

const host = (pid, end) => `
  const path = require('node:path');
  const out = ${JSON.stringify(outDir)};
  const platform = require(path.join(out, 'test-native/qrb_platform_testing/qrb_platform_testing.node'));
  const audio = require(path.join(out, 'native/zt_process_audio/zt_process_audio.node'));
  platform.audioAddProcess({ pid: ${pid}, signal: { kind: 'tone' } });
  const entry = audio.list().find((p) => p.pid === ${pid});
  audio.start('host-capture', [{ pid: ${pid}, startedAt: entry.startedAt }]);
  console.log(JSON.stringify(platform.audioTaps().filter((t) => t.owner === process.pid).map((t) => t.name)));
  ${end}
`;

function runHost(end) {
  const pid = spawnOrphan();
  const child = spawnSync(process.execPath, ['-e', host(pid, end)], { encoding: 'utf8', env: process.env });
  killProcess(pid);
  return child;
}

test('a host that exits normally leaves no tap or aggregate behind', () => {
  const child = runHost('');
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), ['QRB Марло 2 — host-capture'], 'the capture was running');
  assert.equal(platform.audioTaps().filter((t) => t.owner === child.pid).length, 0);
  assert.equal(platform.audioDevices().filter((d) => d.owner === child.pid).length, 0);
});

test('a killed host leaves its tap and aggregate for a later process to find', () => {
  const child = runHost("process.kill(process.pid, 'SIGKILL');");
  assert.equal(child.signal, 'SIGKILL');
  const taps = platform.audioTaps().filter((t) => t.owner === child.pid);
  assert.deepEqual(taps.map((t) => [t.name, t.private, t.muteBehavior]), [['QRB Марло 2 — host-capture', true, 2]]);
  const aggregates = platform.audioDevices().filter((d) => d.aggregate && d.owner === child.pid);
  assert.equal(aggregates.length, 1);
  assert.equal(aggregates[0].name, 'QRB Марло 2 — звук приложения');
  assert.match(aggregates[0].uid, new RegExp(`^[\\w.-]+\\.process-audio\\.${child.pid}\\.[0-9A-F-]{36}$`));
  assert.deepEqual(aggregates[0].tapUIDs, [taps[0].uid]);
});
