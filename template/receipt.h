#pragma once
// The ESC/POS receipt generator.

#include <cstdint>
#include <string>

// The complete receipt for a template (JSON array of items) and its data (JSON object): ESC @,
// the items, the optional picture centred, and a partial cut. Returns a malloc'ed block that the
// caller frees, its byte count in `outLen`; null (outLen untouched) when the data text is no JSON
// object or memory runs out. The picture is printed only when imageData is set and imageLen > 0.
uint8_t *generateWithTemplate(const std::string &templateJson, const std::string &dataJson, int paperWidth,
                              const uint8_t *imageData, int imageLen, int threshold, int &outLen);
