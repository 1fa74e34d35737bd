'use strict';
// Loads the built add-on: BUSINESS_ADDON (the file, set by ctest), else business.node in
// BUSINESS_ADDON_DIR (a build folder, such as a sanitizer build), else in build/.
const path = require('path');

function load() {
  const dir = process.env.BUSINESS_ADDON_DIR || path.join(__dirname, '..', '..', 'build');
  return require(process.env.BUSINESS_ADDON || path.resolve(dir, 'business.node'));
}

module.exports = { load };
