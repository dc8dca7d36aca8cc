#pragma once
// The desktop's opener ("xdg-open"), which hands a link to the browser or a folder to the file
// browser as the player's desktop has them.

#include <juce_core/juce_core.h>

#include <string>

namespace velorin {

// The opener in the first absolute folder of PATH that holds an executable one; empty when none.
std::string findDesktopOpener();

// Shows a folder in the file browser: the opener started by exec with the folder as its one
// argument (no shell), with /dev/null for its input and output, none of the host's other
// descriptors, every signal at its default and a session of its own, and reaped by a thread of ours
// when it ends. At most one runs at a time: asked again while one runs, it starts none (false), as
// it does when the opener cannot be started. Any thread; the message thread asks.
bool showFolder(const juce::File& folder);

}  // namespace velorin
