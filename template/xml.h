#pragma once
// The XML print model: a fixed config block, one element per printed line, feed, barcode and QR
// code, and a closing paper cut. Texts are UTF-8 written as XML character data.

#include "template/model.h"

#include <string>

// One styled "<text>" element with the attributes align ("C", "R"), chfont ("NL" for large-h,
// "L" for large) and bold ("TRUE"), in that order and each only when selected, then "\n".
// `lineChars` is accepted and not used: alignment is carried by the attribute alone.
std::string templateXinDaLuTextWithText(const std::string &text, int lineChars, const ElementStyle &style);

// The XML document for `dialect` 1; "" for any other dialect, when the data text is no JSON
// object, and when the document would be longer than the markups' bound (kMaxMarkupBytes), which
// is found out while it is built. A template that is no JSON array gives the document without
// body. Meant for generateWifiCommandsWithTemplate, which hands negative platforms here; it lets
// out-of-memory through to that caller.
std::string generateAndroidInlineCommandsWithTemplate(const std::string &templateJson, const std::string &dataJson,
                                                      int paperWidth, int dialect);
