'use strict';
// The package's entry point: class Business from business.node and the key pair functions from
// addon.node, as built by `npm install` (build/Release) or by `npm run build` in a clone (build).
const fs = require('fs');
const path = require('path');

// A clone's own build comes first: it is the one its developer has just rebuilt.
const FOLDERS = ['build', path.join('build', 'Release')];

function loadAddon(file) {
  const candidates = FOLDERS.map((folder) => path.join(__dirname, folder, file));
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (found) return require(found);
  const error = new Error(
    `pos-printing-backend: ${file} is not built (looked for ${candidates.join(', ')}). ` +
      'Build it with `npm rebuild pos-printing-backend` in the project that installed the package, ' +
      'or with `npm run build` in a clone; a build that fails names the Debian packages it is missing.',
  );
  error.code = 'POS_ADDON_NOT_BUILT';
  throw error;
}

const { Business } = loadAddon('business.node');
const { GetPrivateKey, GetPublicKey } = loadAddon('addon.node');

module.exports = { Business, GetPrivateKey, GetPublicKey };
