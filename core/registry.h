#pragma once
// Registration of the 897 parameters in their fixed order.

#include "param_choices.h"
#include "params.h"

namespace vn {

struct ParamIndex;

// Rows the registration appends; the engine's parameter count.
inline constexpr std::int32_t kRegistryParamCount = 897;

// The pooled copy of a formatted id or name: it lives as long as the process. The pool holds twice
// the parameter count. Thread-safe.
const char* internRegistryText(const char* text);

// Appends rows to a store. Numbered rows are formatted from a pattern and interned, so their
// texts live as long as the process.
class Registrar {
public:
    explicit Registrar(Params& params) : params_(params) {}

    std::int32_t add(const char* id, const char* name, float min, float max, float def, const char* unit = "",
                     ChoiceList choices = {}, ChoiceList marks = {});

    // `idNumber` goes into the id pattern and `nameNumber` into the name pattern (they differ only
    // for the sequencer steps, whose ids count from 0). `bufferBytes` is the formatting buffer.
    std::int32_t addNumbered(const char* idPattern, int idNumber, const char* namePattern, int nameNumber,
                             float min, float max, float def, const char* unit = "", ChoiceList choices = {},
                             int bufferBytes = 40);

    // A filter-slot row: prefix and suffix joined ("%s%s").
    std::int32_t addPrefixed(const char* idPrefix, const char* idSuffix, const char* namePrefix,
                             const char* nameSuffix, float min, float max, float def, const char* unit = "",
                             ChoiceList choices = {});

private:
    Params& params_;
};

// The registration sequence: fills the store and every index member.
void registerParams(Params& params, ParamIndex& index);

}  // namespace vn
