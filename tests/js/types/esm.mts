// The ES module form of the package, with Node's types: results are Buffers.
import { Business } from 'pos-printing-backend';
import type { ResultBuffer } from 'pos-printing-backend';

const drawer: ResultBuffer = new Business().generateOpenMoneyBoxCommand();
export const hex: string = drawer.toString('hex');
export const buffer: Buffer = drawer;
// @ts-expect-error: a Buffer is no number
export const notNumber: number = drawer;
