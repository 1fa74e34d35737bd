#pragma once
// ESC/POS full-width lines: one styled text line, and a separator line of dashes. Both return raw
// printer bytes (zero bytes included) and keep no state.

#include "template/model.h"

#include <string>

// Alignment, character size, double height or width, bold, the text in GBK, then LF.
std::string templateTextWithText(const std::string &text, const ElementStyle &style);

// Left alignment, normal size, print modes off, `lineChars` dashes (none when not positive), LF.
// Leaves bold as it was.
std::string templateSeparator(int lineChars);
