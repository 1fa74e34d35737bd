'use strict';
// Paths of the built add-ons: BUSINESS_ADDON and KEY_ADDON (the files, set by ctest), else those in
// BUSINESS_ADDON_DIR (a build folder, such as a sanitizer build), else in build/.
const path = require('path');

const buildDir = () => process.env.BUSINESS_ADDON_DIR || path.join(__dirname, '..', '..', 'build');
const businessPath = () => process.env.BUSINESS_ADDON || path.resolve(buildDir(), 'business.node');
const keyAddonPath = () => process.env.KEY_ADDON || path.resolve(buildDir(), 'addon.node');

function load() {
  return require(businessPath());
}

module.exports = { load, businessPath, keyAddonPath };
