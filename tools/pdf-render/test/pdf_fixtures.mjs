// Small PDF files written at test time: pages with a media box, an optional
// crop box and rotation, and content drawn as filled rectangles.
import fs from 'node:fs';
import { run } from '../../common/test/tool_support.mjs';

// A PDF text string in UTF-16BE with its byte-order mark, as hexadecimal.
function textString(text) {
  const units = [0xfeff, ...Array.from({ length: text.length }, (_, i) => text.charCodeAt(i))];
  return `<${units.map((u) => u.toString(16).padStart(4, '0')).join('')}>`;
}

// pages: [{ media: [x0, y0, x1, y1], crop?, rotate?, rects?: [{ rgb: [r, g, b], box: [x, y, w, h] }] }]
export function writePdf(file, pages, { title } = {}) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const pageTree = add(null);
  const kids = pages.map((page) => {
    const content = (page.rects ?? [])
      .map(({ rgb, box }) => `${rgb.join(' ')} rg ${box.join(' ')} re f`)
      .join('\n');
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`);
    let extra = '';
    if (page.crop) extra += ` /CropBox [${page.crop.join(' ')}]`;
    if (page.rotate !== undefined) extra += ` /Rotate ${page.rotate}`;
    return add(`<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [${page.media.join(' ')}]${extra} /Contents ${stream} 0 R >>`);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  const info = title === undefined ? 0 : add(`<< /Title ${textString(title)} >>`);

  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = Buffer.byteLength(text);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R${info ? ` /Info ${info} 0 R` : ''} >>\n`;
  text += `startxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, text, 'latin1');
  return file;
}

// A copy of a PDF that needs userPassword to be opened (qpdf, AES-256).
export function encryptPdf(source, target, userPassword, ownerPassword = 'owner') {
  run('qpdf', ['--encrypt', userPassword, ownerPassword, '256', '--', source, target]);
  return target;
}
