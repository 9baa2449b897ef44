#pragma once
// A player's picture downloaded from an address that came from outside (a provider's profile, the other
// player's room properties): only an http(s) address of sane length is fetched, the answer is at most
// 4 MiB and each of its phases due within 10 s (bounded again on the steady clock, as headless frames
// outrun the network), and
// the bytes go through the defensive decoder. A routine starts the fetch and polls `finished`.

#include "engine/render/picture.h"
#include "online/waits.h"
#include "services/http/http_client.h"

#include <memory>
#include <string>

namespace verdalis::session {

struct PictureFetch {
    bool done = false;
    services::HttpResult result;
    SteadyClock::time_point deadline;

    bool finished() const { return done || passed(deadline); }
    // The decoded picture (named `name`), or null with `error` saying why: no answer in time, the network's
    // error, an HTTP status other than 200, or what the decoder refused.
    PicturePtr picture(const std::string& name, std::string& error) const;
};

// Starts the download; null when the address is not an http(s) address.
std::shared_ptr<PictureFetch> startPictureFetch(const std::string& url);

}  // namespace verdalis::session
