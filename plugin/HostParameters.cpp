/*
 * Turns the engine's registry into the parameters the host sees. sharedHostParameterSpecs reads
 * the registry once into plain specs, and a layout is then built from them by makeParameter, which
 * picks toggle, integer, choice or float from the id and the list of choices. A choice that
 * contradicts its range or default, or a wrong number of parameters, ends the process with a
 * message, rather than giving the host parameters that do not match the engine's.
 */
#include "HostParameters.h"

#include "PluginProcessor.h"
#include "SharedRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velorin {

namespace {

[[noreturn]] void abortWith(const char* line) {
    std::fputs(line, stderr);
    std::abort();
}

// Nearest integer, a tie going to the even neighbour.
int roundHalfEven(float v) { return static_cast<int>(std::nearbyint(v)); }

// The toggles show "On" and "Off" and read the words a user types into a host's field.
const auto toggleText = [](float value, int) { return juce::translate(value >= 0.5f ? "On" : "Off"); };

const auto toggleValue = [](const juce::String& text) {
    const juce::String word = text.toLowerCase();
    if (word == "on" || word == "yes" || word == "true") return 1.0f;
    if (word == "off" || word == "no" || word == "false") return 0.0f;
    // Other text counts by its leading integer: "2" is on, while "0.6" and unknown words parse as
    // 0 and are off.
    return std::atoi(text.toRawUTF8()) != 0 ? 1.0f : 0.0f;
};

float numberOr0(const juce::var& v) { return v.isVoid() ? 0.0f : static_cast<float>(static_cast<double>(v)); }

}  // namespace

bool isBoolParamId(const juce::String& id) { return id == "divide" || id == "repedal"; }

// The specs carry no mark for whole numbers, so the id decides; a new whole-number parameter
// without choices whose id does not match here becomes a float.
bool isPlainIntParamId(const juce::String& id) {
    return id == "poly" || id == "stack" || id == "release_poly" || id.endsWith("_oct") || id.endsWith("_semi");
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const juce::String& id, const juce::String& name, float min,
                                                          float max, float def, const juce::String& unit,
                                                          const juce::StringArray& choices) {
    const juce::ParameterID pid(id, 1);
    const bool toggle = isBoolParamId(id);
    const bool plainInt = !toggle && isPlainIntParamId(id);
    // Toggles and integers are made before the choice list is looked at, so names declared for
    // them would be lost without notice.
    if ((toggle || plainInt) && !choices.isEmpty()) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "VelorinAudioProcessor::makeParameter: \"%s\" matches a hand-maintained bool/int id classifier AND "
                      "declares %d registry choices. Decide which it is: either drop it from isBoolParamId()/"
                      "isPlainIntParamId() so its names reach the host, or stop registering it through Params::addChoice()\n",
                      id.toRawUTF8(), choices.size());
        abortWith(line);
    }
    if (toggle) {
        // The step of 1 leaves just 0 and 1 as values, and a default from 0.5 up starts on; min
        // and max from the registry are not used.
        return std::make_unique<juce::AudioProcessorValueTreeState::Parameter>(
            pid, name, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f), def >= 0.5f ? 1.0f : 0.0f,
            juce::AudioProcessorValueTreeStateParameterAttributes()
                .withLabel(unit)
                .withStringFromValueFunction(toggleText)
                .withValueFromStringFunction(toggleValue)
                .withBoolean(true)
                .withDiscrete(false));
    }
    if (plainInt) {
        return std::make_unique<juce::AudioParameterInt>(pid, name, roundHalfEven(min), roundHalfEven(max), roundHalfEven(def),
                                                         juce::AudioParameterIntAttributes().withLabel(unit));
    }
    if (!choices.isEmpty()) {
        // Four names need the range [0, 3]: 3 - 0 + 1 = 4 states.
        const int states = roundHalfEven(max - min) + 1;
        if (min != 0.0f || states != choices.size()) {
            char line[640];
            std::snprintf(line, sizeof line,
                          "VelorinAudioProcessor::makeParameter: \"%s\" declares %d choices but a registry range of [%g, %g] "
                          "(%d states). An AudioParameterChoice stores a 0-based index and ParamSlot::read() pushes it to "
                          "the engine verbatim, so a range that does not start at 0 and span exactly (choices - 1) would "
                          "send the engine a different value than the host set\n",
                          id.toRawUTF8(), choices.size(), double(min), double(max), states);
            abortWith(line);
        }
        const int index = roundHalfEven(def);
        // The comparison with def refuses a fraction: 1.5 rounds to index 2, which is in range for
        // three names but is not 1.5.
        if (index < 0 || index >= choices.size() || float(index) != def) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "VelorinAudioProcessor::makeParameter: \"%s\" defaults to %g, which is not one of its %d choice indices\n",
                          id.toRawUTF8(), double(def), choices.size());
            abortWith(line);
        }
        return std::make_unique<juce::AudioParameterChoice>(pid, name, choices, index,
                                                            juce::AudioParameterChoiceAttributes().withLabel(unit));
    }
    return std::make_unique<juce::AudioParameterFloat>(pid, name, juce::NormalisableRange<float>(min, max), def,
                                                       juce::AudioParameterFloatAttributes().withLabel(unit));
}

// Specs keep the registry's order. A registry that is not an array gives an empty list, which
// parameterLayoutFromSpecs then checks against the expected count.
HostParameterSpecs hostParameterSpecsFromRegistry(const juce::var& registry) {
    HostParameterSpecs specs;
    if (const auto* entries = registry.getArray()) {
        specs.reserve(static_cast<std::size_t>(entries->size()));
        for (const juce::var& entry : *entries) {
            HostParameterSpec& described = specs.emplace_back();
            described.id = entry["id"].toString();
            described.name = entry["name"].toString();
            described.unit = entry["unit"].toString();
            described.min = numberOr0(entry["min"]);
            described.max = numberOr0(entry["max"]);
            described.def = numberOr0(entry["def"]);
            // Without a choices array the list stays empty, which makeParameter takes to mean that
            // the parameter is not a choice.
            if (const auto* names = entry["choices"].getArray())
                for (const juce::var& choice : *names) described.choices.add(choice.toString());
        }
    }
    return specs;
}

// Built on the first call, with the language guarding against two threads building it at once;
// later calls return the same list.
const HostParameterSpecs& sharedHostParameterSpecs() {
    static const HostParameterSpecs specs = hostParameterSpecsFromRegistry(sharedRegistry());
    return specs;
}

ParameterLayout parameterLayoutFromSpecs(const HostParameterSpecs& specs, int expectedCount) {
    // Gathered first: the layout's add() of one parameter grows its list by one each time.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve(specs.size());
    for (const HostParameterSpec& s : specs)
        parameters.push_back(makeParameter(s.id, s.name, s.min, s.max, s.def, s.unit, s.choices));
    const int count = static_cast<int>(parameters.size());
    // Too many parameters are refused as well as too few.
    if (count != expectedCount) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "VelorinAudioProcessor::createParameterLayout: vn_params_json() returned %d parameters, expected "
                      "vn::Engine::kParamCount == %zu -- the plugin's parameter layout would silently expose a stale subset "
                      "of the engine's registry\n",
                      count, static_cast<std::size_t>(expectedCount));
        abortWith(line);
    }
    // The unique pointers are moved out of the vector, so the layout becomes their owner.
    return ParameterLayout(parameters.begin(), parameters.end());
}

// The text must be ASCII, as CharPointer_ASCII requires. Text that does not parse gives a void
// var, hence no specs and a count of 0 to check.
ParameterLayout parameterLayoutFromRegistry(const char* registryJson, int expectedCount) {
    return parameterLayoutFromSpecs(
        hostParameterSpecsFromRegistry(juce::JSON::parse(juce::String(juce::CharPointer_ASCII(registryJson)))),
        expectedCount);
}

}  // namespace velorin

// Each call makes new parameter objects from the one shared list of specs, so processors do not
// share parameters.
juce::AudioProcessorValueTreeState::ParameterLayout VelorinAudioProcessor::createParameterLayout() {
    return velorin::parameterLayoutFromSpecs(velorin::sharedHostParameterSpecs(), kParamCount);
}
