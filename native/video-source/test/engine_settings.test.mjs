// What the studio's engine is kept from: user configuration, scripts, resume
// files and control sockets; paths other than absolute local ones and lists
// of them; playlists inside a loaded file; a numeric locale other than C.
// And events read while loading or seeking are not lost for `status`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { tempDir } from '../../../scripts/test-support/fixtures.mjs';
import { loadTestNative } from '../../../scripts/test-support/native.mjs';
import { clip, expectFailure, loadAndShow, video, waitStatus, withPlayer } from './video_support.mjs';

// A QOV_HOME with a configuration that would unpause and open a socket, a
// script that would leave a mark, and a resume file for `file` at 1.5 s.
function hostileHome(file) {
  const home = tempDir('qrb-video-home');
  const socket = path.join(home, 'ipc.sock');
  fs.writeFileSync(path.join(home, 'qov.conf'), `pause=no\ninput-ipc-server=${socket}\n`);
  fs.mkdirSync(path.join(home, 'scripts'));
  const mark = path.join(home, 'script-ran');
  fs.writeFileSync(path.join(home, 'scripts', 'mark.run'), `#!/bin/sh\ntouch '${mark}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(home, 'watch_later'));
  const key = createHash('md5').update(file).digest('hex').toUpperCase();
  fs.writeFileSync(path.join(home, 'watch_later', key), 'start=1.500000\n');
  return { home, socket, mark };
}

test('no user file, script, resume file or socket reaches the engine', async () => {
  const file = clip({ seconds: 3 });
  const { home, socket, mark } = hostileHome(file);
  process.env.QOV_HOME = home;
  try {
    await withPlayer(async () => {
      const shown = await loadAndShow(file, 320, 180);
      await sleep(500);
      const s = video.status();
      assert.equal(s.paused, true, 'the configuration was not read');
      assert.ok(shown['time-pos'] < 0.5 && s['time-pos'] < 0.5, `started at ${shown['time-pos']}, not resumed`);
      assert.equal(fs.existsSync(mark), false, 'no script ran');
      assert.equal(fs.existsSync(socket), false, 'no socket was opened');
    });
  } finally {
    delete process.env.QOV_HOME;
  }
});

test('load takes only absolute local paths and lists of them', async () => {
  await withPlayer(async () => {
    const file = clip();
    const refused = ['clip.mp4', './clip.mp4', '~/clip.mp4', 'http://127.0.0.1:9/clip.mp4', `file://${file}`,
      `edl://!qrb_repeat;${path.basename(file)},0,1`, 'edl://!qrb_repeat;http://127.0.0.1:9/a.mp4,0,1', ''];
    for (const bad of refused) expectFailure(() => video.load(bad, 320, 180), 'Не указан видеофайл.');
    assert.equal(video.status().epoch, 1, 'a refused path changed nothing');
    const looped = await loadAndShow(`edl://!qrb_repeat;${file},0,1`, 320, 180);
    assert.equal(looped.error, '');
  });
});

test('a playlist inside a loaded file ends it with an error and shows nothing', async () => {
  await withPlayer(async () => {
    const dir = tempDir('qrb-video-lists');
    const local = path.join(dir, 'local.m3u');
    fs.writeFileSync(local, `#EXTM3U\n${clip()}\n`);
    const web = path.join(dir, 'web.m3u');
    fs.writeFileSync(web, '#EXTM3U\nhttp://127.0.0.1:9/clip.mp4\n');
    video.load(local, 320, 180);
    const failed = await waitStatus('the playlist error', (s) => s.error !== '');
    assert.equal(failed.error, 'Видеофайл ссылается на другие файлы.');
    video.load(web, 320, 180);
    await waitStatus('the web list error', (s) => s.error !== '');
    await sleep(1000);
    assert.equal(video.status().generation, 0, 'nothing of either list was shown');
  });
});

test('changes read while seeking reach status', async () => {
  await withPlayer(async () => {
    const file = clip({ seconds: 4 });
    video.load(file, 320, 180);
    await sleep(1500);
    // The load's own events, the duration among them, wait unread; a seek
    // reads them first.
    video.property('pause', false);
    await sleep(300);
    video.property('time-pos', 1);
    const s = await waitStatus('the seek', (st) => !st.seekPending && st.generation > 0);
    assert.ok(Math.abs(s.duration - 4) < 0.1, `duration ${s.duration}`);
    assert.equal(s.paused, false);
  });
});

test('a numeric locale other than C fails create', async () => {
  const locale = loadTestNative('video_locale_probe');
  const now = locale.setNumericLocale('C.utf8');
  assert.equal(now, 'C.utf8', 'the numeric locale changed');
  try {
    expectFailure(() => video.create(true), 'Не удалось создать видеодекодер.');
    assert.deepEqual(video.status(), { exists: false });
  } finally {
    locale.setNumericLocale('C');
  }
  await withPlayer(async () => {});
});
