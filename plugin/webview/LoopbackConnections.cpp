/*
 * Keeps a count of open connections apart from an arrival-ordered list of the unproven ones, where
 * each stores its own position for direct removal.
 */
#include "LoopbackConnections.h"

#include <utility>

namespace velorin::loopback {

bool Connections::makeRoom() {
    if (int(unproven_.size()) >= maxUnproven_) {
        auto* oldest = unproven_.front();
        proven(*oldest);  // out of the list before it goes
        oldest->evict();
    }
    return open_ < maxOpen_;
}

void Connections::opened(Unproven& connection) {
    ++open_;
    connection.place = unproven_.insert(unproven_.end(), &connection);
}

void Connections::proven(Unproven& connection) {
    // A repeated call does nothing, so destructors may make it too.
    if (connection.place) unproven_.erase(*std::exchange(connection.place, std::nullopt));
}

}  // namespace velorin::loopback
