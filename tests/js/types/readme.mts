// The README's example calls in an ES module, with and without Node's types (the picture is what
// reading a file gives: a Buffer, or a Uint8Array without Node's types).
import { Business } from 'pos-printing-backend';
import type { ResultBuffer } from 'pos-printing-backend';

declare const templateText: string;
declare const dataText: string;
declare const png: ResultBuffer;

const business = new Business();
const receipt: ResultBuffer = business.generateEscPosCommands(templateText, dataText, 80);
const withLogo: ResultBuffer = business.generateEscPosCommands(templateText, dataText, 58, png);
const custom: ResultBuffer = business.generateEscPosCommands(templateText, dataText, 80, png, 120);
const drawer: ResultBuffer = business.generateOpenMoneyBoxCommand();
const yly: string = business.generateWifiCommands(templateText, dataText, 80, 0);
const barcodeText: string = business.generateBarcodeWithPlatformType(0, '123456789');
business.PrintRaw('/dev/usb/lp0', receipt);
export const used = [withLogo, custom, drawer, yly, barcodeText];
