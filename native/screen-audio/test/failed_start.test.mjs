// A start whose teardown fails leaves an IO procedure running with the
// capture as its client data: the capture must not be freed under it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { platform, loadNative, fourCC, until } from '../../audio-capture/test/audio_support.mjs';

const screen = loadNative('zt_screen_audio');

test('a failed start whose IO procedure survives keeps its capture alive', async () => {
  platform.audioSetClockSpeed(8);
  const own = platform.audioAddProcess({ pid: process.pid, signal: { kind: 'tone', frequency: 500 } });
  const other = platform.audioAddProcess({ pid: 999999, signal: { kind: 'tone', frequency: 700 } });
  platform.audioFailCall('AudioObjectAddPropertyListener/tmft', fourCC('nope'));
  platform.audioFailCall('AudioDeviceStop', fourCC('stop'));
  platform.audioFailCall('AudioDeviceDestroyIOProcID', fourCC('stop'));
  assert.throws(() => screen.start('leaky'), (e) =>
    e.code === 'SCREEN_AUDIO_FORMAT_LISTENER_FAILED' && e.status === fourCC('nope') &&
    e.message === 'Не удалось проверить изменения звукового формата.');
  const aggregate = () => platform.audioDevices().find((d) => d.aggregate && d.name === 'QRB — звук экрана');
  assert.equal(aggregate().ioProcs, 1, 'the IO procedure could not be destroyed');
  const cycles = aggregate().cycles;
  await until(() => aggregate().cycles > cycles + 20, 'more IO cycles with the capture as client data');
  assert.equal(screen.start('next').channels, 2, 'the cell is free for a new capture');
  screen.stop('next');
  platform.audioRemoveProcess(own);
  platform.audioRemoveProcess(other);
});
