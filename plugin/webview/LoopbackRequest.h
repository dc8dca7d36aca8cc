#pragma once
// A request's head as the pages' server reads it: Beast's parser, but for the fields Beast cannot
// hold. Its fields take at most 64 KiB each and throw beyond that, on the server's thread, which
// would end the host; a browser sends all its cookies in one field, and a whole request may be as
// large as the server's limit (1 MiB).

#include <boost/beast/http.hpp>

#include <cstddef>
#include <string>

namespace velorin::loopback_request {

namespace http = boost::beast::http;

// The longest name or value a field of Beast's holds (its offsets are 16 bits, ": " included).
inline constexpr std::size_t kMaxFieldChars = 65533;

class Parser final : public http::request_parser<http::empty_body> {
public:
    // Every Cookie field, joined by "; ": they go here, whatever their length, and not into the fields.
    std::string cookies;
    // A field of a name Beast knows (Host, Origin, the socket's handshake) was longer than a field
    // holds. None that the server reads is ever that long, so the request is not the page's. A
    // field of any other name is dropped: the server reads none.
    bool overlong = false;

private:
    void on_field_impl(http::field name, boost::beast::string_view nameText, boost::beast::string_view value,
                       boost::beast::error_code&) override {
        if (name == http::field::cookie) {
            if (!cookies.empty()) cookies += "; ";
            cookies.append(value.data(), value.size());
        } else if (nameText.size() <= kMaxFieldChars && value.size() <= kMaxFieldChars) {
            get().insert(name, nameText, value);
        } else if (name != http::field::unknown) {
            overlong = true;
        }
    }
};

}  // namespace velorin::loopback_request
