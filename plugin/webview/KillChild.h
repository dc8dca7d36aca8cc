#pragma once
// SIGKILL for a child process of ours that someone else may already have reaped (some hosts reap
// every child), after which its id may name a stranger. Through the child's process descriptor
// where there is one: it names that child alone, and once the child is gone the signal goes
// nowhere. Without one, only while the id is still our child's: running, or ended and not yet
// reaped (then it needs no signal). A host that reaps the child between that look and the signal
// can still race it; only a descriptor closes that gap.

namespace velorin {

// processDescriptor: the child's pidfd, or -1. True when the signal went out.
bool killChild(int pid, int processDescriptor);

}  // namespace velorin
