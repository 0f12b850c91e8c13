// Media the demo makes with the ffmpeg tool, and what ffprobe says about an input.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import { UsageError } from './options.mjs';

const run = promisify(execFile);

// The default clip: four seconds of a moving test pattern, 1280x720 at 30 fps.
export async function makeClip(dir) {
  const file = path.join(dir, 'clip.mp4');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30', '-t', '4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', file]);
  return file;
}

// The still picture: 1920x1080 high-definition colour bars, as PNG.
export async function makeStill(dir) {
  const file = path.join(dir, 'still.png');
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'smptehdbars=size=1920x1080', '-frames:v', '1', file]);
  return file;
}

// Size and frame rate of the first video stream; UsageError when the file
// has streams but none of video; null when ffprobe cannot read it at all,
// which the video source then says in its own words.
export async function probeVideo(file) {
  let out;
  try {
    ({ stdout: out } = await run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
      'stream=width,height,avg_frame_rate,r_frame_rate', '-of', 'json', file]));
  } catch {
    return null;
  }
  const stream = JSON.parse(out).streams?.[0];
  if (!stream || !(stream.width > 0 && stream.height > 0)) {
    throw new UsageError(`--input ${file}: holds no video stream`);
  }
  return { width: stream.width, height: stream.height, fps: rate(stream.avg_frame_rate) || rate(stream.r_frame_rate) || 30 };
}

function rate(text) {
  const [n, d] = String(text ?? '').split('/').map(Number);
  const r = d ? n / d : n;
  return Number.isFinite(r) && r > 0 && r <= 240 ? r : 0;
}
