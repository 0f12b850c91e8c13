// Images written at test time with the ffmpeg and heif-enc tools: plain
// colour fields, four-colour quadrant patterns, EXIF orientation tags and
// HEIF files holding several images.
import fs from 'node:fs';
import { ffmpeg, run } from '../../common/test/tool_support.mjs';

// Colours of the quadrants of a pattern: top-left, top-right, bottom-left, bottom-right.
export const QUADRANT_COLOURS = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]];

// A width x height image split into four coloured quadrants, in any format
// ffmpeg writes from the file name's extension.
export function writeQuadrants(file, width, height) {
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const colour = QUADRANT_COLOURS[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      pixels.set(colour, (y * width + x) * 3);
    }
  }
  ffmpeg(['-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${width}x${height}`, '-i', '-', '-frames:v', '1',
    '-q:v', '2', file], pixels);
  return file;
}

// A test-pattern image of the given size (ffmpeg's testsrc).
export function writePattern(file, width, height, extra = []) {
  ffmpeg(['-f', 'lavfi', '-i', `testsrc=s=${width}x${height}`, '-frames:v', '1', ...extra, file]);
  return file;
}

// A copy of a JPEG with an EXIF segment carrying only the orientation tag.
export function withExifOrientation(jpegFile, target, orientation) {
  const jpeg = fs.readFileSync(jpegFile);
  if (jpeg.readUInt16BE(0) !== 0xffd8) throw new Error(`${jpegFile} is not a JPEG`);
  const tiff = Buffer.alloc(26);
  tiff.write('MM', 0, 'latin1');
  tiff.writeUInt16BE(42, 2);
  tiff.writeUInt32BE(8, 4); // first IFD
  tiff.writeUInt16BE(1, 8); // one entry
  tiff.writeUInt16BE(0x0112, 10); // Orientation
  tiff.writeUInt16BE(3, 12); // SHORT
  tiff.writeUInt32BE(1, 14);
  tiff.writeUInt16BE(orientation, 18);
  tiff.writeUInt32BE(0, 22); // no next IFD
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const header = Buffer.alloc(4);
  header.writeUInt16BE(0xffe1, 0);
  header.writeUInt16BE(payload.length + 2, 2);
  fs.writeFileSync(target, Buffer.concat([jpeg.subarray(0, 2), header, payload, jpeg.subarray(2)]));
  return target;
}

// A HEIF file holding the given PNG images in order, optionally naming
// another one than the first as primary (1-based item id of the image).
export function writeHeif(target, pngFiles, primaryItem = 1) {
  run('heif-enc', ['-q', '90', '-o', target, ...pngFiles]);
  if (primaryItem !== 1) {
    const heif = fs.readFileSync(target);
    const box = heif.indexOf('pitm', 0, 'latin1');
    // pitm: size, type, version and flags, then the 16-bit item id.
    if (box < 4 || heif.readUInt16BE(box + 8) !== 1) throw new Error('unexpected HEIF layout');
    heif.writeUInt16BE(primaryItem, box + 8);
    fs.writeFileSync(target, heif);
  }
  return target;
}
