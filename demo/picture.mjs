// Pictures as PNG files, written by the ffmpeg tool from BGRA pixels.
import { spawn } from 'node:child_process';

// Writes `pixels` (BGRA, rows top first, width x height) to `file`.
export function writePng(file, width, height, pixels) {
  return new Promise((resolve, reject) => {
    const encoder = spawn('ffmpeg', ['-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'bgra', '-s', `${width}x${height}`,
      '-i', 'pipe:0', '-frames:v', '1', '-pix_fmt', 'rgb24', file], { stdio: ['pipe', 'ignore', 'pipe'], detached: true });
    let stderr = '';
    encoder.stderr.on('data', (d) => { stderr += d; });
    encoder.on('error', reject);
    encoder.on('close', (code) => (code === 0 ? resolve(file) : reject(new Error(`writing ${file} failed: ${stderr.trim()}`))));
    encoder.stdin.on('error', () => {});  // a failed encoder reports through its status
    encoder.stdin.end(pixels);
  });
}
