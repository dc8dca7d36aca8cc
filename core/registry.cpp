/*
 * Turns loose arguments into ParamDef rows and appends them to the Params store, whose returned
 * index depends on the order of calls. The two formatting variants build their texts in stack
 * buffers and pass them through internRegistryText() before add(), because a row keeps only
 * pointers.
 */
#include "registry.h"

#include <cstddef>
#include <cstdio>

#include "intern_pool.h"

namespace vn {

const char* internRegistryText(const char* text) {
    return intern_detail::intern(text, 2 * static_cast<std::size_t>(kRegistryParamCount), kRegistryParamCount);
}

std::int32_t Registrar::add(const char* id, const char* name, float min, float max, float def, const char* unit,
                            ChoiceList choices, ChoiceList marks) {
    ParamDef d;
    d.id = id;
    d.name = name;
    d.min = min;
    d.max = max;
    d.def = def;
    d.unit = unit;
    d.choices = choices.labels;
    d.choiceCount = choices.count;
    d.marks = marks.labels;
    d.markCount = marks.count;
    return params_.add(d);
}

std::int32_t Registrar::addNumbered(const char* idPattern, int idNumber, const char* namePattern, int nameNumber,
                                    float min, float max, float def, const char* unit, ChoiceList choices,
                                    int bufferBytes) {
    char id[40];
    char name[40];
    // The cap keeps snprintf inside the 40-byte arrays. A smaller size cuts the text: 8 leaves
    // seven characters and the terminator.
    const auto n = static_cast<std::size_t>(bufferBytes < 40 ? bufferBytes : 40);
    std::snprintf(id, n, idPattern, idNumber);
    std::snprintf(name, n, namePattern, nameNumber);
    return add(internRegistryText(id), internRegistryText(name), min, max, def, unit, choices);
}

std::int32_t Registrar::addPrefixed(const char* idPrefix, const char* idSuffix, const char* namePrefix,
                                    const char* nameSuffix, float min, float max, float def, const char* unit,
                                    ChoiceList choices) {
    char id[40];
    char name[40];
    // Joined texts are cut after 39 characters. Ids that differ only beyond that would become
    // equal, and Params::indexOf would find just the first.
    std::snprintf(id, sizeof id, "%s%s", idPrefix, idSuffix);
    std::snprintf(name, sizeof name, "%s%s", namePrefix, nameSuffix);
    return add(internRegistryText(id), internRegistryText(name), min, max, def, unit, choices);
}

}  // namespace vn
