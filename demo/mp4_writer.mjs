// Writes the encoder's packets to an .mp4: each packet's length-prefixed NAL
// units become an Annex B byte stream (parameter sets from the decoder
// description in front of every key frame), which the ffmpeg tool muxes
// without re-encoding.
import { spawn } from 'node:child_process';

const START_CODE = Buffer.from([0, 0, 0, 1]);

// The SPS and PPS of an H.264 decoder configuration record, as Annex B.
export function avcParameterSets(record) {
  const parts = [];
  if (record.length < 7 || record[0] !== 1) throw new Error('malformed H.264 decoder description');
  let at = 5;
  for (const countMask of [0x1f, 0xff]) {
    const count = record[at] & countMask;
    at += 1;
    for (let i = 0; i < count; ++i) {
      const length = record.readUInt16BE(at);
      if (at + 2 + length > record.length) throw new Error('malformed H.264 decoder description');
      parts.push(START_CODE, record.subarray(at + 2, at + 2 + length));
      at += 2 + length;
    }
  }
  return Buffer.concat(parts);
}

// One packet's NAL units (each after a 4-byte big-endian length) as Annex B.
export function annexB(packet) {
  const parts = [];
  for (let at = 0; at < packet.length;) {
    if (at + 4 > packet.length) throw new Error('truncated NAL unit length');
    const length = packet.readUInt32BE(at);
    if (at + 4 + length > packet.length) throw new Error('truncated NAL unit');
    parts.push(START_CODE, packet.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
  return Buffer.concat(parts);
}

// An .mp4 at `file` fed with polled packets at `fps`.
export function openMp4Writer(file, fps) {
  const muxer = spawn('ffmpeg', ['-v', 'error', '-y', '-f', 'h264', '-framerate', String(fps), '-i', 'pipe:0',
    '-c', 'copy', '-movflags', '+faststart', file], { stdio: ['pipe', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  let failure = null;
  const stats = { packets: 0, bytes: 0, keyFrames: 0 };
  muxer.stderr.on('data', (d) => { stderr = (stderr + d).slice(-2000); });
  muxer.stdin.on('error', (e) => { failure ??= e; });
  const closed = new Promise((resolve) => {
    muxer.on('error', (e) => { failure ??= e; resolve(); });
    muxer.on('close', (code) => {
      if (code !== 0) failure ??= new Error(`muxing ${file} failed: ${stderr.trim() || `status ${code}`}`);
      resolve();
    });
  });
  return {
    stats,
    write(p) {
      const parts = [];
      if (p.keyFrame && p.decoderDescription) parts.push(avcParameterSets(p.decoderDescription));
      parts.push(annexB(p.packet));
      const bytes = Buffer.concat(parts);
      stats.packets += 1;
      stats.bytes += bytes.length;
      if (p.keyFrame) stats.keyFrames += 1;
      muxer.stdin.write(bytes);
    },
    // Ends the stream and waits until the file is complete.
    async close() {
      muxer.stdin.end();
      await closed;
      if (failure) throw failure;
    },
  };
}
