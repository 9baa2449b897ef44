#pragma once
// Names of the causes a room or chat client reports when its connection ends. The game compares these texts.

namespace verdalis::services {

// The client heard nothing from the server for its disconnect time-out.
inline constexpr const char* kClientTimeout = "ClientTimeout";
// The server dropped this client because it heard nothing from it (e.g. paused past the keep-alive time).
inline constexpr const char* kServerTimeout = "ServerTimeout";
// The connection could not be made (refused, unreachable, no WebSocket upgrade, connect time-out).
inline constexpr const char* kExceptionOnConnect = "ExceptionOnConnect";
// The app asked to disconnect.
inline constexpr const char* kDisconnectByClientLogic = "DisconnectByClientLogic";
// The id token or the "userID" value was refused.
inline constexpr const char* kCustomAuthenticationFailed = "CustomAuthenticationFailed";
// The connection broke without the server giving a cause (reset, end of stream).
inline constexpr const char* kServerDisconnect = "ServerDisconnect";
// The server sent something this client could not decode.
inline constexpr const char* kProtocolError = "ProtocolError";
// Other causes are the server's own words from its Disconnect notice: "BadRequest", "RateLimited",
// "FrameTooLarge", "SendQueueFull", "Replaced", "NotAuthenticated".

}  // namespace verdalis::services
