'use strict';
// Renders an ESC/POS byte stream as terminal text, so a receipt can be looked at without a
// printer: GBK text decoded, raster images drawn with block characters, commands summarised.

const ESC = 0x1b, GS = 0x1d, LF = 0x0a;

function preview(bytes, { columns = 48 } = {}) {
  const gbk = new TextDecoder('gbk');
  const lines = [];
  let align = 0;
  let text = [];
  let doubleWidth = false;

  const place = (s, width) => {
    const pad = Math.max(0, columns - width);
    if (align === 1) return ' '.repeat(Math.floor(pad / 2)) + s;
    if (align === 2) return ' '.repeat(pad) + s;
    return s;
  };
  const flush = () => {
    const raw = Buffer.from(text);
    // GBK text: one column a byte; double width takes twice the room.
    const width = raw.length * (doubleWidth ? 2 : 1);
    lines.push(place(gbk.decode(raw), width));
    text = [];
  };

  let i = 0;
  while (i < bytes.length) {
    const b = bytes[i];
    if (b === LF) { flush(); i += 1; continue; }
    if (b === ESC) {
      const c = bytes[i + 1];
      if (c === 0x40) { i += 2; continue; }                       // ESC @
      if (c === 0x61) { align = bytes[i + 2] & 3; i += 3; continue; }  // ESC a n
      if (c === 0x64) { if (text.length) flush(); for (let k = 0; k < bytes[i + 2]; k++) lines.push(''); i += 3; continue; }
      if (c === 0x45) { i += 3; continue; }                       // ESC E n
      if (c === 0x21) { doubleWidth = (bytes[i + 2] & 0x20) !== 0; i += 3; continue; }  // ESC ! n
      if (c === 0x33) { i += 3; continue; }                       // ESC 3 n
      if (c === 0x32) { i += 2; continue; }                       // ESC 2
      if (c === 0x70) { lines.push('[drawer kick]'); i += 5; continue; }
    }
    if (b === GS) {
      const c = bytes[i + 1];
      if (c === 0x21) { doubleWidth = (bytes[i + 2] & 0xf0) !== 0; i += 3; continue; }  // GS ! n
      if (c === 0x56) { lines.push('-- cut --'); i += 4; continue; }  // GS V 66 0
      if (c === 0x76 && bytes[i + 2] === 0x30) {                  // GS v 0: raster image
        const xBytes = bytes[i + 4] | (bytes[i + 5] << 8);
        const rows = bytes[i + 6] | (bytes[i + 7] << 8);
        const data = bytes.subarray(i + 8, i + 8 + xBytes * rows);
        // Two dot rows and four dot columns a character keep the picture's proportions.
        const dots = xBytes * 8;
        const on = (x, y) => y < rows && (data[y * xBytes + (x >> 3)] & (0x80 >> (x & 7))) !== 0;
        for (let y = 0; y < rows; y += 8) {
          let line = '';
          for (let x = 0; x < dots; x += 4) {
            const top = on(x, y) || on(x + 2, y + 2);
            const bottom = on(x, y + 4) || on(x + 2, y + 6);
            line += top && bottom ? '█' : top ? '▀' : bottom ? '▄' : ' ';
          }
          lines.push(place(line.replace(/\s+$/, ''), Math.ceil(dots / 4)));
        }
        i += 8 + xBytes * rows;
        continue;
      }
      if (c === 0x6b) { lines.push(place('[barcode]', 9)); i += 4 + bytes[i + 3]; continue; }
      i += 3; continue;
    }
    text.push(b);
    i += 1;
  }
  if (text.length) flush();
  return lines.join('\n');
}

module.exports = { preview };
