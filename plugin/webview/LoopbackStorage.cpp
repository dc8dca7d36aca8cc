/*
 * Turns a page's store message into a set or a remove on the storage and answers it with one line
 * of JSON that carries the message's seq.
 */
#include "LoopbackStorage.h"

#include <boost/asio/post.hpp>

#include "JsonText.h"

namespace velorin::loopback {

void Storage::store(const juce::var& message, std::function<void(std::string)> answer) {
    const auto seq = static_cast<juce::int64>(message["seq"]);
    const auto answerText = [seq](const PageStorage::Outcome& outcome) {
        auto* stored = new juce::DynamicObject();
        // Holds the reference that frees the object when the lambda returns.
        const juce::var storedVar(stored);
        stored->setProperty("kind", "stored");
        stored->setProperty("seq", seq);
        if (outcome.error.isNotEmpty()) stored->setProperty("error", outcome.error);
        if (outcome.notice.isNotEmpty()) stored->setProperty("notice", outcome.notice);
        return json_text::oneLine(storedVar).toStdString();
    };
    // Answered on the server's thread.
    auto done = [this, answer, answerText](const PageStorage::Outcome& outcome) {
        boost::asio::post(io_, [answer, text = answerText(outcome)]() mutable { answer(std::move(text)); });
    };
    const auto key = message["key"].toString();
    const auto& value = message["value"];
    // Stays as it is for a number, an object or a missing value; otherwise set or remove
    // overwrites it, with an empty text once the change is queued.
    juce::String refusal = "a stored value is a text or null";
    if (value.isString())
        refusal = storage_.set(key, value.toString(), std::move(done));
    else if (value.isVoid() && message.hasProperty("value"))
        refusal = storage_.remove(key, std::move(done));
    // A refused change never keeps done, so this is its only answer.
    if (refusal.isNotEmpty()) answer(answerText({refusal, {}}));
}

}  // namespace velorin::loopback
