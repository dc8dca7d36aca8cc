#pragma once
// The saved state's container: JUCE's binary XML block (magic "VC2!", the text's byte length as a
// little-endian uint32, the UTF-8 text, a zero byte), read defensively. A host may hand over any
// bytes at all, so the text is parsed only when it is valid UTF-8 of the plain form every state
// is written in: elements with quoted attributes, nested at most kMaxStateDepth deep, without
// comments, CDATA, processing instructions or a document type. That keeps a hostile block from
// driving the XML parser's recursion or its entity expansion into a crash.

#include <juce_core/juce_core.h>

#include <memory>

namespace velorin {

constexpr int kMaxStateDepth = 32;

// The document of a state block, or null when the block is unusable.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

// Whether `text` (without its declaration) is a plain document of elements and attributes whose
// first element nests no deeper than kMaxStateDepth.
bool isPlainXml(const char* text, std::size_t length);

}  // namespace velorin
