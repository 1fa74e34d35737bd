'use strict';
// The main job: the sample template and data (with the logo) through the add-on into ESC/POS
// bytes, written to examples/out/receipt.bin and shown as text; then the same receipt as the YLY
// markup of a network printer (examples/out/receipt.yly.txt) and as the XML print model
// (examples/out/receipt.xml). Given a device path (node examples/print-receipt.js /dev/usb/lp0),
// the ESC/POS bytes also go to that printer.
const fs = require('fs');
const path = require('path');
const { preview } = require('./escpos-preview');

const addon = process.env.BUSINESS_ADDON || path.join(__dirname, '..', 'build', 'business.node');
const { Business } = require(addon);

const read = (name) => fs.readFileSync(path.join(__dirname, name));
const template = read('receipt-template.json').toString('utf8');
const data = read('receipt-data.json').toString('utf8');
const logo = read('logo.png');
const paperWidth = Number(process.env.PAPER_WIDTH || 80);

const business = new Business();
const receipt = business.generateEscPosCommands(template, data, paperWidth, logo);

const outDir = path.join(__dirname, 'out');
fs.mkdirSync(outDir, { recursive: true });
const outFile = path.join(outDir, 'receipt.bin');
fs.writeFileSync(outFile, receipt);

console.log(preview(receipt, { columns: paperWidth === 58 ? 32 : 48 }));
console.log(`\n${receipt.length} bytes of ESC/POS written to ${path.relative(process.cwd(), outFile)}`);

// The same template for network printers: platform 0 is the YLY markup, -1 the XML print model.
for (const [platform, title, name] of [[0, 'YLY markup', 'receipt.yly.txt'], [-1, 'XML print model', 'receipt.xml']]) {
  const markup = business.generateWifiCommands(template, data, paperWidth, platform);
  const file = path.join(outDir, name);
  fs.writeFileSync(file, markup);
  console.log(`\n==== ${title} (platform ${platform}), written to ${path.relative(process.cwd(), file)} ====`);
  console.log(markup);
}

const device = process.argv[2];
if (device) {
  if (typeof business.PrintRaw !== 'function') {
    console.error('this build cannot print to devices yet');
    process.exit(1);
  }
  business.PrintRaw(device, receipt);
  console.log(`queued for ${device}`);
  // The spooler writes on its own thread and drops what is still queued when the process ends:
  // stay until its write deadline has passed.
  setTimeout(() => {}, 8500);
}
