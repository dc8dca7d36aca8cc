#pragma once
// The page's storage as the pages' server hands it out (PageStorage.h): what a page's document
// carries of it, and the changes its sockets send, each answered once on disk. The storage is the
// process's, not one view's: any page of any session may write it. Server thread unless said.

#include <boost/asio/io_context.hpp>

#include <functional>
#include <string>

#include "PageStorage.h"

namespace velorin::loopback {

class Storage {
public:
    // Its answers go through io; it may be constructed before io is.
    explicit Storage(boost::asio::io_context& io) : io_(io) {}

    // What a page's document carries: what is stored, with the storage's limits and state.
    juce::String boot() { return storage_.boot(); }
    // A change {"kind":"store","key":...,"value":text or null,"seq":n}, answered {"kind":"stored",
    // "seq":n} once it is on disk, with "error" when it is not kept and "notice" for what the
    // player must be told. answer runs on the server thread: at once for a change refused
    // outright, else once the storage has settled it.
    void store(const juce::var& message, std::function<void(std::string)> answer);
    // Any thread, before io stops: no answer is given from now on.
    void stopAnswering() { storage_.stopAnswering(); }

private:
    boost::asio::io_context& io_;
    PageStorage storage_;
};

}  // namespace velorin::loopback
