#pragma once
// Network printer markups: the YLY, 365 and FeiE dialects, and the generator that also hands out
// the XML print model. Texts stay UTF-8 and pass unescaped into the markups.

#include "template/bounded_text.h"
#include "template/model.h"

#include <string>

// One styled line. Tags go inside out: alignment, then size, then bold (YLY and FeiE only).
// YLY: "<center>"/"<right>", "<FS>"/"<FH2>"/"<FW>", "<FB>"; "\n" only after a left-aligned line.
std::string templateYLYTextWithText(const std::string &text, const ElementStyle &style);
// 365: "<C>", or right alignment as spaces up to `lineChars` columns; "<B>"/"<L>"/"<W>"; no bold
// tag; "<BR>".
std::string template365TextWithText(const std::string &text, int lineChars, const ElementStyle &style);
// FeiE: "<C>"/"<RIGHT>", the 365 size tags, "<BOLD>"; "<BR>". `lineChars` is not used.
std::string templateFeiETextWithText(const std::string &text, int lineChars, const ElementStyle &style);

// The markup of a template (JSON array of items) and its data (JSON object) for a platform:
// 0 YLY, 1 365, 2 FeiE; 3 and above only the dashes of separator lines; -1 the XML print model,
// other negative numbers "". Returns "" when the data text is no JSON object, when memory runs
// out, and when the markup would be longer than a script string can hold (kMaxMarkupBytes), which
// is found out while it is built.
std::string generateWifiCommandsWithTemplate(const std::string &templateJson, const std::string &dataJson,
                                             int paperWidth, int platform);
