// The rule scanner and substitution over a data object.
#include "template/json.h"
#include "template/rules.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

// Runs the rule scanner, the substitution functions and the splitter on one rule and one data
// value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string rule = in.ConsumeRandomLengthString();
    const std::string group = in.ConsumeRandomLengthString();
    const std::string dataJson = in.ConsumeRemainingBytesAsString();
    JsonDocument doc;
    doc.parse(dataJson);
    (void)getRuleStrAndElements(rule);
    // A RuleError is an accepted outcome here; any other exception escapes and ends the run, as
    // would a RuleError from parseRuleText below.
    try {
        (void)parseRuleStr(rule, doc.root());
    } catch (const RuleError &) {
    }
    Element element;
    element.rule = rule;
    (void)parseRuleText(rule, group, element, doc.root());
    (void)stringSplit(rule, group);
    return 0;
}
