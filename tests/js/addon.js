'use strict';
// Loads the built add-on: BUSINESS_ADDON (set by ctest) or build/business.node.
const path = require('path');

function load() {
  const file = process.env.BUSINESS_ADDON || path.join(__dirname, '..', '..', 'build', 'business.node');
  return require(file);
}

module.exports = { load };
