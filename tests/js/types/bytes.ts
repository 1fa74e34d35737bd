// Without Node's types (no @types/node in the project) the results are Uint8Arrays.
import { Business } from 'pos-printing-backend';

const drawer: Uint8Array = new Business().generateOpenMoneyBoxCommand();
// @ts-expect-error: Buffer's own methods are unknown here
drawer.toString('hex');
