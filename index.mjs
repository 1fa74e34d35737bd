// ES module entry point: the same native add-ons as index.js, loaded once through it.
import { createRequire } from 'node:module';

const native = createRequire(import.meta.url)('./index.js');

export const { Business, GetPrivateKey, GetPublicKey } = native;
export default native;
