#pragma once
// The connections the pages' server has let in: how many are open (HTTP connections and page
// sockets; a page socket being closed no longer counts), and which have not yet shown a token (HTTP)
// or had their page prove itself (a socket). Few of those are kept: the oldest is closed to make
// room for a new one. Server thread only.

#include <list>
#include <optional>

namespace velorin::loopback {

class Connections {
public:
    // A connection that may still have to show a token or proof.
    struct Unproven {
        virtual ~Unproven() = default;
        // Closes the connection; it is out of the list by then.
        virtual void evict() = 0;
        // Still has a token or proof to show.
        bool unproven() const noexcept { return place.has_value(); }

    private:
        friend class Connections;
        std::optional<std::list<Unproven*>::iterator> place;  // among the unproven while there
    };

    Connections(int maxOpen, int maxUnproven) : maxOpen_(maxOpen), maxUnproven_(maxUnproven) {}

    // Closes the oldest unproven connection when there are as many as may be, then says whether
    // a newly accepted one may be let in.
    bool makeRoom();
    // A connection let in: it counts, and has a token or proof yet to show.
    void opened(Unproven& connection);
    // It showed one (or is going): out of the unproven.
    void proven(Unproven& connection);
    // It no longer counts.
    void released() { --open_; }

private:
    const int maxOpen_, maxUnproven_;
    int open_ = 0;
    std::list<Unproven*> unproven_;  // oldest first
};

}  // namespace velorin::loopback
