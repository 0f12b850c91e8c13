// Option changes at run time acting on a real qov program, driven over the
// JSON IPC: image parameters shown at once while paused, and demuxer options
// that make the next file open anew instead of taking a prefetched demuxer,
// the hardware decoding choice and the GPU context options.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { ffmpegClip, removeDir } from '../../../scripts/test-support/fixtures.mjs';
import { connect, request, sleep, startPlayer, tmpDir, until } from '../../input/test/ipc_client.mjs';

const clip = (seconds) => ffmpegClip(['-f', 'lavfi', '-i', `testsrc2=size=64x48:rate=10:duration=${seconds}`,
  '-c:v', 'libx264'], '.mkv');

// Asks for a property until check(value) holds or 20 s have passed; the
// last value read.
async function pollProperty(c, name, check) {
  let value;
  const end = Date.now() + 20000;
  for (let id = 1000; Date.now() < end; id++) {
    c.send(request({ command: ['get_property', name], request_id: id }));
    value = (await c.next()).data;
    if (check(value)) break;
    await sleep(50);
  }
  return value;
}

test('image parameter options show at once while paused', async () => {
  const cases = [
    { option: 'video-aspect-override', value: '3', shown: (v) => Math.abs(v.aspect - 3) < 0.01 },
    { option: 'video-crop', value: '32x24+0+0', shown: (v) => v['crop-w'] === 32 && v['crop-h'] === 24 },
    { option: 'video-rotate', value: 90, shown: (v) => v.w === 48 && v.h === 64 },
  ];
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock, ['--vo=null', '--ao=null', '--pause']);
  const c = await connect(sock);
  c.send(request({ command: ['loadfile', clip(5)], request_id: 1 }));
  assert.equal((await c.next()).error, 'success');
  await c.event('playback-restart');
  for (const t of cases) {
    c.send(request({ command: ['set_property', t.option, t.value], request_id: 2 }));
    assert.equal((await c.next()).error, 'success', t.option);
    const params = await pollProperty(c, 'video-out-params', (v) => v && t.shown(v));
    assert.ok(t.shown(params), `${t.option}: ${JSON.stringify(params)}`);
  }
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});

test('a change of a demuxer option drops the prefetched demuxer of the next file', async () => {
  const changes = [['demuxer', 'lavf'], ['demuxer-lavf-probe-info', 'yes']];
  for (const [option, value] of changes) {
    const dir = tmpDir();
    const sock = path.join(dir, 'ipc.sock');
    const p = await startPlayer('program', sock,
      ['--vo=null', '--ao=null', '--pause', '--prefetch-playlist=yes', '--demuxer-readahead-secs=60',
        '--msg-level=all=v']);
    const c = await connect(sock);
    c.send(request({ command: ['loadfile', clip(4)], request_id: 1 }));
    c.send(request({ command: ['loadfile', clip(3), 'append'], request_id: 2 }));
    assert.equal((await c.next()).error, 'success');
    assert.equal((await c.next()).error, 'success');
    // The short file is read ahead to its end; the next one is then opened ahead.
    assert.ok(await until(() => p.log().includes('Prefetching:'), 30000), p.log());
    c.send(request({ command: ['set_property', option, value], request_id: 3 }));
    assert.equal((await c.next()).error, 'success', option);
    c.send(request({ command: ['playlist-next'], request_id: 4 }));
    assert.equal((await c.next()).error, 'success');
    await until(() => /Using prefetched|prefetch because demuxer options changed/.test(p.log()), 30000);
    assert.match(p.log(), /(Dropping finished|Aborting ongoing) prefetch because demuxer options changed/, option);
    assert.doesNotMatch(p.log(), /Using prefetched\/prefetching URL/, option);
    c.send(request({ command: ['quit'] }));
    await p.exited;
    removeDir(dir);
  }
});

test('"hwdec" may be given bare and as "no-hwdec"', async () => {
  const cases = [
    { arg: '--hwdec', value: [''], log: /Using hardware decoding/ },
    { arg: '--no-hwdec', value: ['no'], log: /No hardware decoding requested/ },
  ];
  for (const t of cases) {
    const dir = tmpDir();
    const sock = path.join(dir, 'ipc.sock');
    const p = await startPlayer('program', sock, ['--vo=null', '--ao=null', '--pause', '-v', t.arg]);
    const c = await connect(sock);
    c.send(request({ command: ['get_property', 'hwdec'], request_id: 1 }));
    assert.deepEqual(await c.next(), { request_id: 1, error: 'success', data: t.value }, t.arg);
    c.send(request({ command: ['loadfile', clip(2)], request_id: 2 }));
    assert.equal((await c.next()).error, 'success');
    await c.event('playback-restart');
    assert.match(p.log(), t.log, t.arg);
    c.send(request({ command: ['quit'] }));
    await p.exited;
    removeDir(dir);
  }
});

test('a change of a GPU context option rebuilds the video output', async () => {
  const dir = tmpDir();
  const sock = path.join(dir, 'ipc.sock');
  const p = await startPlayer('program', sock, ['--vo=null', '--ao=null', '--pause', '-v']);
  const c = await connect(sock);
  const outputs = () => p.log().split('VO: [null]').length - 1;
  c.send(request({ command: ['loadfile', clip(2)], request_id: 1 }));
  assert.equal((await c.next()).error, 'success');
  await c.event('playback-restart');
  for (const [n, option] of ['gpu-sw', 'gpu-debug'].entries()) {
    c.send(request({ command: ['set_property', option, true], request_id: 2 }));
    assert.equal((await c.next()).error, 'success', option);
    assert.ok(await until(() => outputs() === n + 2, 20000), `${option}: ${outputs()} outputs`);
  }
  c.send(request({ command: ['quit'] }));
  await p.exited;
  removeDir(dir);
});
