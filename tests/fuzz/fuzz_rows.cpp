// The row renderers (ESC/POS, the three markups, the XML model) over elements and data from JSON.
#include "template/json.h"
#include "template/model.h"
#include "template/rows.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

// Builds one row of elements and one data value from the input and passes them to five row
// renderers in turn. The results are dropped, so only a crash, a sanitizer report or an escaping
// exception shows a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // One branch keeps to widths of 0 to 64, the other draws from the whole int32_t range,
    // negatives included.
    const int32_t lineChars =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 64) : in.ConsumeIntegral<int32_t>();
    const std::string group = in.ConsumeRandomLengthString(16);
    const std::string elementsJson = in.ConsumeRandomLengthString();
    const std::string dataJson = in.ConsumeRemainingBytesAsString();
    JsonDocument elementsDoc, dataDoc;
    // Parse results are ignored, so the renderers also run on whatever root a failed parse leaves.
    elementsDoc.parse(elementsJson);
    dataDoc.parse(dataJson);
    const Elements row(elementsDoc.root());
    const rapidjson::Value &values = dataDoc.root();
    (void)templateMultiText(values, group, row.elements, lineChars);
    (void)templateYLYMultiText(values, group, row.elements, lineChars);
    (void)template365MultiText(values, group, row.elements, lineChars);
    (void)templateFeiEMultiText(values, group, row.elements, lineChars);
    (void)templateXinDaLuMultiText(values, group, row.elements, lineChars);
    return 0;
}
