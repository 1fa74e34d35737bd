// Types of pos-printing-backend: class Business (business.node), the key pair functions
// (addon.node), and the receipt template and data format that Business reads from JSON texts.

/** Node's Buffer where the project has Node's types (@types/node), else the Uint8Array it extends. */
export type ResultBuffer = typeof globalThis extends { Buffer: { alloc(size: number): infer B } } ? B : Uint8Array;

// ---------------------------------------------------------------------------------------------
// Template format: `JSON.stringify` a `Template` for the `template` argument.

/**
 * How an element is printed. Only strings count: a member of another JSON type is ignored, and
 * values other than those listed print in the normal way.
 */
export interface ElementStyle {
    /** "large": double width and height; "large-w": double width; "large-h": double height. */
    fontSize?: 'large' | 'large-w' | 'large-h' | (string & {});
    /** Left unless "center" or "right". */
    textAlign?: 'center' | 'right' | (string & {});
    fontWeight?: 'bold' | (string & {});
    /**
     * The element's share of the line, "50%" or "0.5" (a string: a JSON number is ignored). Elements of
     * a multi-element text item or a table share a line while their widths add up to at most 1; "100%"
     * or a missing width puts the element on a line of its own. A column is at most 4,096 characters
     * wide: "100" in the normal font on a 48-character line gives 4,096, not 4,800.
     */
    width?: string;
    /** Read, but never used in printing. */
    top?: number;
    /** Read, but never used in printing. */
    left?: number;
}

/** One printed piece: the data member named by `key`, or the text of `rule`. */
export interface Element {
    /**
     * The data member the element prints when it has no rule (inside a table: the row object's member);
     * with a rule, the data object in which the rule's placeholders are looked up.
     */
    key?: string;
    /**
     * Text with `{{name}}` placeholders (ASCII letters) filled from the data's string members. In a
     * multi-element text item or a table, a full-width "<<separator>>" prints a dashed line and
     * "<<newline>>" a line feed. In a newline item: the number of lines, as decimal text.
     */
    rule?: string;
    style?: ElementStyle;
}

/** Every element is one styled line; several elements are laid out in columns by their widths. */
export interface TextItem {
    type: 'text';
    /** A data object inside which the elements are evaluated. */
    key?: string;
    elements: Element[];
}

/** `headers` once, then `elements` (the columns) for every row object of the data array `key`. */
export interface TableItem {
    type: 'table';
    /** The data member that holds the array of row objects. */
    key: string;
    headers?: Element[];
    elements: Element[];
    /** true (or a non-zero integer): a dashed line between rows, not after the last. */
    separator?: boolean | number;
}

/** A line of dashes. */
export interface SeparatorItem {
    type: 'separator';
}

/** Feeds as many lines as the first element's `rule` says ("3"). */
export interface NewlineItem {
    type: 'newline';
    elements: Element[];
}

/** The first element's text as a Code 128 barcode: centred, or right with `textAlign: "right"`. */
export interface BarcodeItem {
    type: 'barcode';
    /** A data object inside which the element is evaluated. */
    key?: string;
    elements: Element[];
}

/** The first element's text as a QR code. */
export interface QrcodeItem {
    type: 'qrcode';
    /** A data object inside which the element is evaluated. */
    key?: string;
    elements: Element[];
}

/** One template item. An item of another `type` is ignored. */
export type Item = TextItem | TableItem | SeparatorItem | NewlineItem | BarcodeItem | QrcodeItem;
export type ItemType = Item['type'];

/** A receipt template: the items in printing order. */
export type Template = Item[];

/**
 * Receipt data: `JSON.stringify` it for the `data` argument. Strings are printed; objects are groups
 * named by an item's or element's `key`; arrays of row objects feed tables. Numbers, booleans and
 * null print as empty text, so prices must be strings.
 */
export interface ReceiptData {
    [member: string]: string | ReceiptData | ReceiptData[];
}

// ---------------------------------------------------------------------------------------------
// Devices

/** The device classes that `GetDeviceList` accepts, exactly as written. */
export type DeviceClass = 'USB' | 'LPT' | 'COM';

/** One present device; a text that cannot be found is "Unknown". */
export interface DeviceRecord {
    /** What `PrintRaw` opens: /dev/usb/lp0, /dev/bus/usb/001/004, /dev/ttyS0, /dev/lp0, ... */
    path: string;
    /** The product name. */
    name: string;
    /** Manufacturer and product. */
    desc: string;
    /** The kernel driver. */
    service: string;
}

/**
 * Network printer output of `generateWifiCommands`: 0 YLY markup, 1 365 markup, 2 FeiE markup, -1 the
 * XML print model. Other numbers are accepted and give the texts that the README describes.
 */
export type Platform = 0 | 1 | 2 | -1 | (number & {});

// ---------------------------------------------------------------------------------------------
// business.node

/**
 * Receipts, markups and the till's devices. Every method throws a TypeError "params length error"
 * when given fewer arguments than it needs and "error params" when one has the wrong type (a string
 * must be a primitive string, a number a primitive number); extra arguments are ignored. The picture
 * and threshold of `generateEscPosCommands` are the exception: wrong ones throw the host's Error.
 */
export declare class Business {
    /** Arguments are ignored. */
    constructor(...ignored: unknown[]);

    /**
     * The whole ESC/POS receipt: the template and data JSON texts laid out for the paper width in
     * millimetres (58 gives 32 characters a line, anything else 48), with an optional picture (a PNG,
     * JPEG, BMP or GIF, its first frame; other bytes, an empty Buffer too, print no picture) printed
     * centred before the cut. A pixel is black below `threshold` (150 unless exactly five arguments
     * are passed). The add-on counts the arguments: a picture or threshold passed as `undefined` is
     * refused, so leave it out instead.
     * @throws TypeError "error result" when the data text is not a JSON object.
     * @throws Error "Invalid argument" for a picture that is no Buffer or typed array (`undefined`,
     * `null`, a string, `{}`), "A number was expected" for a threshold that is no number.
     */
    generateEscPosCommands(template: string, data: string, paperWidth: number): ResultBuffer;
    generateEscPosCommands(template: string, data: string, paperWidth: number, picture: Uint8Array): ResultBuffer;
    generateEscPosCommands(
        template: string,
        data: string,
        paperWidth: number,
        picture: Uint8Array,
        threshold: number,
    ): ResultBuffer;

    /**
     * The receipt as the markup text of a network printer, or as the XML print model (platform -1).
     * A data text that is not a JSON object gives "".
     */
    generateWifiCommands(template: string, data: string, paperWidth: number, platform: Platform): string;

    /** The drawer kick: the five bytes 1B 70 00 3C 78. */
    generateOpenMoneyBoxCommand(): ResultBuffer;

    /**
     * The text that a platform prints as the barcode of a decimal number: for platform 0, "M" and the
     * number in base 62, least significant digit first; "" for every other platform.
     */
    generateBarcodeWithPlatformType(platform: number, code: string): string;

    /**
     * The present devices of one class ("USB" without an argument). Writes a diagnostic without a line
     * end to standard output.
     * @throws TypeError "Wrong type, must be Usb or Ports" for any other text, "error params" for a
     * class that is passed as `undefined` (the add-on counts the arguments).
     */
    GetDeviceList(): DeviceRecord[];
    GetDeviceList(deviceClass: DeviceClass): DeviceRecord[];

    /** Does nothing; returns true. */
    DisConnect(): true;

    /**
     * Queues a copy of the bytes for the device path and returns at once; one worker thread writes
     * the jobs in order and reports each outcome on standard output. The script is never told.
     */
    PrintRaw(path: string, data: Uint8Array): void;

    /**
     * Starts reading a serial scale on a port named "COM" and digits ("COM3"), at the baud rate. A
     * request within a second of the last one taken, or of loading the add-on, is ignored: it writes
     * "igore" and a line feed on standard output.
     */
    ConnectComScale(port: string, baudRate: number): void;

    /** Whether a scale is connected; when none is, this object's weight is reset to 0. */
    getScaleConnectStatus(): boolean;

    /** The last weight the scale reported to this object (0 at first). */
    getComScaleWeight(): number;

    /** Opens the on-screen keyboard; true when it was started or toggled. */
    onOpenTouchBoard(): boolean;
}

// ---------------------------------------------------------------------------------------------
// addon.node

/**
 * The deployment's RSA private key (PKCS#1 PEM, without a final line feed), read from the file named
 * by ADDON_PRIVATE_KEY_FILE, else private.pem beside addon.node; undefined when there is none or it
 * cannot be read. Arguments are ignored.
 */
export declare function GetPrivateKey(...ignored: unknown[]): string | undefined;

/** The matching public key (SubjectPublicKeyInfo PEM), from ADDON_PUBLIC_KEY_FILE or public.pem. */
export declare function GetPublicKey(...ignored: unknown[]): string | undefined;
