'use strict';
// Inputs shared by the script benchmarks; bench/inputs.h builds the same ones for the native side.
const fs = require('fs');
const path = require('path');

const read = (f) => fs.readFileSync(path.join(__dirname, '..', 'examples', f));

// The sample receipt with a 60-character URL in its QR code, the receipt that the ratios are
// quoted for (no logo unless asked).
const QR_RULE = 'https://pos.example/r/{{orderNo}}';
const QR_RULE_60 = 'https://pos.example/r/{{orderNo}}?shop=0417&till=03&ck=9f2a1';

function sampleLike() {
  const template = read('receipt-template.json').toString('utf8').replace(QR_RULE, QR_RULE_60);
  const data = read('receipt-data.json').toString('utf8');
  const orderNo = JSON.parse(data).orderNo;
  return { template, data, logo: read('logo.png'), qrText: QR_RULE_60.replace('{{orderNo}}', orderNo) };
}

// About 1 MB of text whose characters are 80% CJK, with a placeholder every few hundred bytes.
function cjkText(bytes) {
  const cjk = '老街茶馆西湖龙井桂花乌龙茶蛋黄酥上海市黄浦区南京东路号谢谢惠顾欢迎再次光临';
  let out = '';
  let i = 0;
  while (Buffer.byteLength(out) < bytes) {
    for (let k = 0; k < 8; k++) out += cjk[(i * 7 + k) % cjk.length];
    out += i % 20 === 19 ? ' {{shop}} ' : ' ' + (i % 10);
    i++;
  }
  return out;
}

// One text element of about 1 MB: its rule is the text.
function bigTextElement() {
  const template = JSON.stringify([{ type: 'text', elements: [{ rule: cjkText(1 << 20) }] }]);
  return { template, data: JSON.stringify({ shop: '老街茶馆' }) };
}

module.exports = { sampleLike, bigTextElement, QR_RULE_60 };
