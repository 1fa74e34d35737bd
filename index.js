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
      'In the project that installed the package, build it with `npm rebuild pos-printing-backend`; ' +
      'where npm runs only approved install scripts, approve its install script first with ' +
      '`npm install-scripts approve pos-printing-backend` (earlier npm 11 releases: ' +
      '`npm approve-scripts pos-printing-backend`), which records it in allowScripts in package.json. ' +
      'In a clone, build with `npm run build`. A build that fails names the Debian packages it is missing.',
  );
  error.code = 'POS_ADDON_NOT_BUILT';
  throw error;
}

const { Business } = loadAddon('business.node');
const { GetPrivateKey, GetPublicKey } = loadAddon('addon.node');

module.exports = { Business, GetPrivateKey, GetPublicKey };
