// A TypeScript user of the package: every method, the template and data types, and mistakes
// that the types must refuse (each @ts-expect-error fails the build when its line compiles).
import { Business, GetPrivateKey, GetPublicKey } from 'pos-printing-backend';
import type { DeviceClass, DeviceRecord, ReceiptData, ResultBuffer, Template } from 'pos-printing-backend';

const template: Template = [
    { type: 'text', elements: [{ rule: '老街茶馆', style: { fontSize: 'large', textAlign: 'center' } }] },
    { type: 'separator' },
    {
        type: 'table',
        key: 'goods',
        separator: true,
        headers: [{ rule: 'item', style: { width: '50%' } }, { rule: 'price', style: { width: '50%', textAlign: 'right' } }],
        elements: [{ key: 'name', style: { width: '50%' } }, { key: 'price', style: { width: '0.5', textAlign: 'right' } }],
    },
    { type: 'newline', elements: [{ rule: '2' }] },
    { type: 'text', key: 'order', elements: [{ rule: 'No. {{number}}', style: { fontWeight: 'bold' } }] },
    { type: 'barcode', key: 'order', elements: [{ key: 'number' }] },
    { type: 'qrcode', elements: [{ rule: 'https://example.com/{{id}}' }] },
];
const data: ReceiptData = { id: 'r1', order: { number: '0001' }, goods: [{ name: '龙井', price: '28.00' }] };

const business = new Business();
const receipt: ResultBuffer = business.generateEscPosCommands(JSON.stringify(template), JSON.stringify(data), 80);
const withLogo: ResultBuffer = business.generateEscPosCommands('[]', '{}', 58, new Uint8Array(0), 120);
const defaultThreshold: ResultBuffer = business.generateEscPosCommands('[]', '{}', 58, new Uint8Array(0));
const markup: string = business.generateWifiCommands(JSON.stringify(template), JSON.stringify(data), 58, -1);
const drawer: ResultBuffer = business.generateOpenMoneyBoxCommand();
const code: string = business.generateBarcodeWithPlatformType(0, '12345');
const devices: DeviceRecord[] = business.GetDeviceList('COM');
const paths: string[] = business.GetDeviceList().map((d) => d.path + d.name + d.desc + d.service);
const ok: true = business.DisConnect();
business.PrintRaw('/dev/usb/lp0', receipt);
business.ConnectComScale('COM3', 9600);
const connected: boolean = business.getScaleConnectStatus();
const weight: number = business.getComScaleWeight();
const keyboard: boolean = business.onOpenTouchBoard();
const privateKey: string | undefined = GetPrivateKey();
const publicKey: string | undefined = GetPublicKey(1, 2);
export const used = [receipt.length, withLogo.byteLength, defaultThreshold, markup, drawer, code, devices, paths, ok, connected, weight, keyboard, privateKey, publicKey];

// @ts-expect-error: device classes are upper case
business.GetDeviceList('usb');
// The add-on counts its arguments: an optional one that is passed as undefined is refused.
declare const maybeClass: DeviceClass | undefined;
declare const maybeThreshold: number | undefined;
declare const maybePicture: Uint8Array | undefined;
// @ts-expect-error: an undefined device class throws "error params"
business.GetDeviceList(maybeClass);
// @ts-expect-error: an undefined threshold throws
business.generateEscPosCommands('[]', '{}', 80, new Uint8Array(0), maybeThreshold);
// @ts-expect-error: an undefined picture throws
business.generateEscPosCommands('[]', '{}', 80, maybePicture);
// @ts-expect-error: the paper width is required
business.generateEscPosCommands('[]', '{}');
// @ts-expect-error: PrintRaw takes bytes, not text
business.PrintRaw('/dev/usb/lp0', 'text');
// @ts-expect-error: the port name is a string
business.ConnectComScale(3, 9600);
// @ts-expect-error: getComScaleWeight gives a number
export const notText: string = business.getComScaleWeight();
// @ts-expect-error: there may be no key configured
export const surelyKey: string = GetPrivateKey();
// @ts-expect-error: prices are strings; a number prints as empty text
export const badData: ReceiptData = { price: 12.5 };
// @ts-expect-error: a width given as a number is ignored
export const badWidth: Template = [{ type: 'text', elements: [{ style: { width: 0.5 } }] }];
// @ts-expect-error: no such item type
export const badItem: Template = [{ type: 'picture' }];
// @ts-expect-error: a table names its rows
export const badTable: Template = [{ type: 'table', elements: [] }];
// @ts-expect-error: a result is bytes, not a number
export const notNumber: number = drawer;
