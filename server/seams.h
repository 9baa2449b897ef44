#pragma once
// The two seams between the server's transport and identity on one side and the realtime services (rooms,
// chat) on the other, so each can be built and tested on its own.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace verdalis::server {

// The connection's place under the transport's connection caps (the total and the per-address one). The
// place is given back when the last copy is released, so whoever owns an upgraded stream keeps the lease
// until the connection is closed.
using ConnectionLease = std::shared_ptr<const void>;

// Takes over a connection whose HTTP request asks for a WebSocket upgrade on a path the handler was
// registered for. The handler performs the upgrade (accepting `request`) and owns the stream and its lease
// from then on. The stream's executor runs its handlers one at a time: a strand of its own of the executor
// the handler was registered with (HttpServer::addUpgradeHandler), or the one thread of the event loop it
// was placed on: the realtime loops it was moved to, or the transport's own when none was given.
using UpgradeHandler = std::function<void(
    boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> request,
    ConnectionLease lease)>;

// Checks a signed id token issued by the identity service: its signature, algorithm, exp, iss and aud.
// Returns the token's user id when it is valid, nothing otherwise. Callable from any thread.
using IdTokenVerifier = std::function<std::optional<std::string>(std::string_view idToken)>;

}  // namespace verdalis::server
