'use strict';
// Paths of the built add-ons: BUSINESS_ADDON and KEY_ADDON (set by ctest), else those in build/.
const path = require('path');

const buildDir = path.join(__dirname, '..', '..', 'build');
const businessPath = () => process.env.BUSINESS_ADDON || path.join(buildDir, 'business.node');
const keyAddonPath = () => process.env.KEY_ADDON || path.join(buildDir, 'addon.node');

function load() {
  return require(businessPath());
}

module.exports = { load, businessPath, keyAddonPath };
