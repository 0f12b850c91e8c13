// The demo's main job, where every tick carries new content: 20 s of the
// demo playing a 1920x1080 60 fps H.264 clip made by the ffmpeg tool through
// the video source, once on every CPU of this machine and once on CPUs 0-3
// (taskset). For each it prints the summary's figures: ticks whose content
// changed while recording and how many reached the recording as frames of
// their own (goal: all of them), frames skipped on the display (goal 0) and
// any throttling of the compositor (goal none).
// QRB_DEMO_SECONDS=N runs N seconds instead of 20.
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ffmpeg, tempDir } from '../scripts/test-support/fixtures.mjs';

const SECONDS = Number(process.env.QRB_DEMO_SECONDS ?? 20);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dir = tempDir('demo-main-job-bench');
const clip = path.join(dir, 'clip1080p60.mp4');
ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=60', '-t', '10', '-pix_fmt', 'yuv420p', '-c:v', 'libx264',
  '-preset', 'veryfast', '-g', '60', clip]);

function figures(stdout) {
  const number = (re) => Number(stdout.match(re)?.[1] ?? NaN);
  return {
    changed: number(/Changed ticks while recording: (\d+) composed/),
    recorded: number(/composed with new content, (\d+) recorded/),
    skipped: number(/Display: \d+ frames presented, (\d+) skipped/),
    leftOut: number(/clock on this machine, (\d+) composed frames were not/) || 0,
    slowSeconds: number(/fps for ([\d.]+) s\./) || 0,
  };
}

function run(label, prefix) {
  const out = path.join(dir, label.replace(/\W+/g, '-'));
  const args = [...prefix, process.execPath, path.join(root, 'demo', 'main.mjs'), '--seconds', String(SECONDS),
    '--input', clip, '--out', out];
  const r = spawnSync(args[0], args.slice(1), { encoding: 'utf8', timeout: (SECONDS + 120) * 1000 });
  if (r.status !== 0) {
    console.log(`${label}: the demo failed (status ${r.status}): ${r.stderr.trim().split('\n').at(-1)}`);
    return false;
  }
  const f = figures(r.stdout);
  const share = f.changed > 0 ? (100 * f.recorded) / f.changed : 0;
  console.log(`${label}: ${f.changed} changed ticks while recording (${(f.changed / SECONDS).toFixed(1)} per s),`
    + ` ${f.recorded} recorded as frames of their own = ${share.toFixed(1)} % (goal 100 %);`
    + ` ${f.skipped} skipped on the display (goal 0); ${f.leftOut} left out of the recording,`
    + ` throttled ${f.slowSeconds.toFixed(1)} s (goal 0)`);
  return true;
}

let ok = run(`${os.availableParallelism()} CPUs`, []);
ok = run('CPUs 0-3 (taskset -c 0-3)', ['taskset', '-c', '0-3']) && ok;
process.exitCode = ok ? 0 : 1;
