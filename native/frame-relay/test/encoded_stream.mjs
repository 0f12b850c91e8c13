// Writes polled encoder packets out as the files a host would make of them
// (an Annex B elementary stream, and an MP4 whose sample entry carries the
// packets' own avcC or hvcC record) and reads them back with ffprobe.
import { execFileSync } from 'node:child_process';
import { ffmpeg } from '../../../scripts/test-support/fixtures.mjs';

// Length-prefixed NAL units of one packet.
export function nalUnits(packet) {
  const units = [];
  for (let i = 0; i + 4 <= packet.length;) {
    const n = packet.readUInt32BE(i);
    if (n === 0 || i + 4 + n > packet.length) throw new Error(`bad NAL length ${n} at ${i}`);
    units.push(packet.subarray(i + 4, i + 4 + n));
    i += 4 + n;
  }
  return units;
}

// The parameter sets in an avcC or hvcC record.
export function parameterSets(record, codec) {
  const sets = [];
  if (codec === 'h264') {
    let i = 5;
    for (const countMask of [0x1f, 0xff]) {
      const count = record[i++] & countMask;
      for (let k = 0; k < count; k++) {
        const n = record.readUInt16BE(i);
        sets.push(record.subarray(i + 2, i + 2 + n));
        i += 2 + n;
      }
    }
    return sets;
  }
  let i = 23;
  for (let a = 0, arrays = record[22]; a < arrays; a++) {
    const count = record.readUInt16BE(i + 1);
    i += 3;
    for (let k = 0; k < count; k++) {
      const n = record.readUInt16BE(i);
      sets.push(record.subarray(i + 2, i + 2 + n));
      i += 2 + n;
    }
  }
  return sets;
}

export function annexB(packets, codec) {
  const parts = [];
  const startCode = Buffer.from([0, 0, 0, 1]);
  for (const p of packets) {
    const units = [...(p.keyFrame ? parameterSets(p.decoderDescription, codec) : []), ...nalUnits(p.packet)];
    for (const unit of units) parts.push(startCode, unit);
  }
  return Buffer.concat(parts);
}

function box(type, ...payload) {
  const body = Buffer.concat(payload);
  const header = Buffer.alloc(8);
  header.writeUInt32BE(8 + body.length);
  header.write(type, 4, 'latin1');
  return Buffer.concat([header, body]);
}
const u32 = (...values) => Buffer.concat(values.map((v) => { const b = Buffer.alloc(4); b.writeUInt32BE(v >>> 0); return b; }));
const u16 = (...values) => Buffer.concat(values.map((v) => { const b = Buffer.alloc(2); b.writeUInt16BE(v); return b; }));
const fullBox = (type, version, flags, ...payload) => box(type, u32((version << 24) | flags), ...payload);
const matrix = u32(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000);

// An MP4 of the packets, time scale 1000000, decoded through `record` alone.
export function mp4(packets, codec, width, height) {
  const record = packets[0].decoderDescription;
  const deltas = packets.map((p, i) => (i + 1 < packets.length ? packets[i + 1].timestampUs - p.timestampUs : p.durationUs));
  const duration = deltas.reduce((a, b) => a + b, 0);
  const entry = box(codec === 'h264' ? 'avc1' : 'hvc1', Buffer.alloc(6), u16(1), Buffer.alloc(16), u16(width, height),
    u32(0x480000, 0x480000, 0), u16(1), Buffer.alloc(32), u16(0x18, 0xffff), box(codec === 'h264' ? 'avcC' : 'hvcC', record));
  const stbl = (chunkOffset) => box('stbl',
    fullBox('stsd', 0, 0, u32(1), entry),
    fullBox('stts', 0, 0, u32(packets.length), ...deltas.map((d) => u32(1, d))),
    fullBox('stss', 0, 0, ...(() => { const keys = packets.flatMap((p, i) => (p.keyFrame ? [i + 1] : [])); return [u32(keys.length), ...keys.map((k) => u32(k))]; })()),
    fullBox('stsc', 0, 0, u32(1, 1, packets.length, 1)),
    fullBox('stsz', 0, 0, u32(0, packets.length), ...packets.map((p) => u32(p.packet.length))),
    fullBox('stco', 0, 0, u32(1, chunkOffset)));
  const moov = (chunkOffset) => box('moov',
    fullBox('mvhd', 0, 0, u32(0, 0, 1000000, duration, 0x10000), u16(0x100), Buffer.alloc(10), matrix, Buffer.alloc(24), u32(2)),
    box('trak',
      fullBox('tkhd', 0, 3, u32(0, 0, 1, 0, duration), Buffer.alloc(8), u16(0, 0, 0, 0), matrix, u32(width << 16, height << 16)),
      box('mdia',
        fullBox('mdhd', 0, 0, u32(0, 0, 1000000, duration), u16(0x55c4, 0)),
        fullBox('hdlr', 0, 0, u32(0), Buffer.from('vide'), Buffer.alloc(12), Buffer.from('video\0')),
        box('minf',
          fullBox('vmhd', 0, 1, Buffer.alloc(8)),
          box('dinf', fullBox('dref', 0, 0, u32(1), fullBox('url ', 0, 1))),
          stbl(chunkOffset)))));
  const ftyp = box('ftyp', Buffer.from('isom'), u32(512), Buffer.from('isomiso2mp41'));
  const offset = ftyp.length + moov(0).length + 8;
  return Buffer.concat([ftyp, moov(offset), box('mdat', ...packets.map((p) => p.packet))]);
}

function probe(file, args) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', ...args, '-of', 'json', file], { encoding: 'utf8' }));
}

// Stream facts and per-frame key flags of a file, decoded frame by frame.
export function probeFile(file, format) {
  const input = format ? ['-f', format] : [];
  const stream = probe(file, [...input, '-count_frames', '-select_streams', 'v:0', '-show_entries',
    'stream=codec_name,profile,width,height,pix_fmt,color_range,color_space,color_primaries,color_transfer,nb_read_frames'])
    .streams[0];
  const frames = probe(file, [...input, '-select_streams', 'v:0', '-show_entries', 'frame=key_frame,pts', '-show_frames'])
    .frames;
  return { stream, frames };
}

// The first decoded frame as planar 8-bit 4:2:0 bytes.
export function firstFrameYuv(file, width, height) {
  const raw = ffmpeg(['-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'yuv420p', '-']);
  const lumaSize = width * height;
  return {
    y: raw.subarray(0, lumaSize),
    u: raw.subarray(lumaSize, lumaSize * 5 / 4),
    v: raw.subarray(lumaSize * 5 / 4, lumaSize * 3 / 2),
  };
}
