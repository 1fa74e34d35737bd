#pragma once
// Multi-column rows: the elements of a row share printed lines, each taking the share of the line
// that its width gives; a text too long for its column wraps onto further lines inside the column.
// One layout, five output forms. Pure functions: the result is the whole output, "" when the row
// prints no line.

#include "template/model.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The widest column and the deepest indent that a row lays out, in display columns. Widths are
// fractions of a 32- or 48-column line, so real columns stay far below this; a width so large that
// it would pass the bound (1e12, say) gets this many columns, so that its padding stays a few kB
// instead of gigabytes.
constexpr int32_t kMaxColumnWidth = 4096;

// ESC/POS bytes: each piece preceded by its size and emphasis commands, GBK text, "\n" per line.
std::string templateMultiText(const rapidjson::Value &data, const std::string &group,
                              const std::vector<Element> &row, int32_t lineChars);
// YLY markup (UTF-8): "<FS>", "<FH2>", "<FW>" and "<FB>" tags, "\n" per line.
std::string templateYLYMultiText(const rapidjson::Value &data, const std::string &group,
                                 const std::vector<Element> &row, int32_t lineChars);
// 365 markup (UTF-8): "<B>", "<L>", "<W>" tags, "<BR>" per line.
std::string template365MultiText(const rapidjson::Value &data, const std::string &group,
                                 const std::vector<Element> &row, int32_t lineChars);
// FeiE markup (UTF-8): the 365 size tags and "<BOLD>", "<BR>" per line.
std::string templateFeiEMultiText(const rapidjson::Value &data, const std::string &group,
                                  const std::vector<Element> &row, int32_t lineChars);
// XML print model: each line as "<text>", the line as XML character data, "</text>\n".
std::string templateXinDaLuMultiText(const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars);

// The same rows for a generator that bounds its output: the row of `output` when it is at most
// `limit` bytes long, otherwise nothing, known as soon as its lines pass the limit, before the rest
// of them is built.
enum class RowOutput { EscPos, YLY, M365, FeiE, XinDaLu };
std::optional<std::string> rowWithin(RowOutput output, const rapidjson::Value &data, const std::string &group,
                                     const std::vector<Element> &row, int32_t lineChars, size_t limit);
