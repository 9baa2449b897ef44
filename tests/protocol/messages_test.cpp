/*
 * Sends one sample of every room and chat message through encode and decode, and checks batch
 * packing, unknown operation codes and room addresses. Four functions build the samples as vectors
 * of the message variants; checkRoundTrips takes such a vector with a matching encode and decode
 * and tests whole, shortened and lengthened bytes. Requests and notices are separate variants, so
 * each protocol calls it twice. No state is shared between the tests. A new message type needs a
 * sample in its vector, or the coverage check at the end of checkRoundTrips fails.
 */
#include "protocol/chat_messages.h"
#include "protocol/room_messages.h"

#include <gtest/gtest.h>

using namespace verdalis;
using namespace verdalis::protocol;

namespace {

// Serves both the CreateRoom and the JoinOrCreateRoom sample, so a change here alters the bytes
// tested for both. The properties mix an int and a bool, and both keys also appear in
// lobbyProperties.
room::RoomOptions randomMatchOptions() {
    room::RoomOptions o;
    o.maxPlayers = 2;
    o.playerTtlMs = 60000;
    o.customProperties = {{"tbl", Value(std::int32_t{1})}, {"isAvailable", Value(true)}};
    o.lobbyProperties = {"tbl", "isAvailable"};
    return o;
}

// The last field is true for n == 2 alone, so the snapshot in roomNotices, built from actor(1) and
// actor(2), carries both values of it. actor(1) gives user1, Jugador 1 and false.
room::Actor actor(std::int32_t n) {
    return {n,
            "user" + std::to_string(n),
            "Jugador " + std::to_string(n),
            {{"playFabId", Value("user" + std::to_string(n))}, {"loggedType", Value(std::int32_t{1})}},
            n == 2};
}

// The order of the samples is free, because checkRoundTrips records coverage by variant index. The
// RaiseEvent sample nests a mixed array, and the Batch entries are std::string built with an
// explicit length of one byte.
std::vector<room::Request> roomRequests() {
    return {
        room::Authenticate{
            "tok.en.sig", {{"userID", "u1"}, {"loggedType", "5"}}, "Ana", {{"imageUrl", Value("")}}},
        room::JoinLobby{},
        room::LeaveLobby{},
        room::CreateRoom{"PARTIDAu1-231226101010123456", randomMatchOptions()},
        room::JoinRoom{"PARTIDAx", true},
        room::JoinOrCreateRoom{"PARTIDAy", randomMatchOptions()},
        room::JoinRandomRoom{{{"tbl", Value(std::int32_t{1})}, {"isAvailable", Value(true)}}},
        room::LeaveRoom{true},
        room::SetRoomProperties{{{"isAvailable", Value(false)}}},
        room::SetPlayerProperties{{{"loggedType", Value(std::int32_t{3})}}},
        room::SetNickname{"Beto"},
        room::RaiseEvent{
            199, Value(MixedArray{Value(std::int32_t{2}), Value(std::int32_t{5}), Value("PARTIDAz")})},
        room::Heartbeat{},
        room::Batch{{std::string("\x0d", 1), std::string("\x02", 1)}},
    };
}

// Besides one sample per notice, the list covers empty contents: room r2 has no properties, the
// Batch has no messages, and the property gone carries an empty Value.
std::vector<room::Notice> roomNotices() {
    room::RoomSnapshot snap{
        "PARTIDAz",          {{"tbl", Value(std::int32_t{0})}}, {"tbl"}, 2, true, true, 60000, 2, 1,
        {actor(1), actor(2)}};
    return {
        room::Authenticated{"u1"},
        room::JoinedLobby{},
        room::LeftLobby{},
        room::RoomList{
            true,
            {{"r1", {{"tbl", Value(std::int32_t{2})}}, 1, 2, true, false}, {"r2", {}, 0, 0, false, true}}},
        room::OperationFailed{room::JoinRandomRoom::kOp,
                              static_cast<std::int32_t>(room::RoomError::NoMatchFound), "no match found"},
        room::JoinedRoom{true, snap},
        room::PlayerEntered{actor(2), true},
        room::PlayerLeft{2, true},
        room::MasterClientSwitched{2},
        room::RoomPropertiesChanged{{{"isAvailable", Value(false)}, {"gone", Value()}}},
        room::PlayerPropertiesChanged{1, {{"imageUrl", Value("http://127.0.0.1/a.png")}}},
        room::NicknameChanged{1, "Ana María"},
        room::EventReceived{2, 7, Value(Quat{0, 0, 0.38f, 0.92f})},
        room::LeftRoom{},
        room::Disconnect{"ServerTimeout", "no traffic for 10000 ms"},
        room::Heartbeat{},
        room::Batch{{}},
        room::RoomElsewhere{room::JoinRandomRoom::kOp, "PARTIDAz", "ws://127.0.0.1:8443"},
    };
}

std::vector<chat::Request> chatRequests() {
    return {
        chat::Authenticate{"tok", {{"userID", "u1"}, {"username", "u1"}}},
        chat::Subscribe{{"invitationsChannel"}},
        chat::Unsubscribe{{"invitationsChannel", "other"}},
        chat::Publish{"invitationsChannel", Value("So Long, and Thanks for All the Fish!")},
        chat::SendPrivate{"b2", Value("INVITE_SEND;b2a1;Ana;500;3")},
        chat::SetStatus{chat::kOnline, true, Value("hola")},
        chat::SetFriends{{"b2", "c3"}},
        chat::Heartbeat{},
        chat::Batch{{std::string("\x0d", 1)}},
    };
}

std::vector<chat::Notice> chatNotices() {
    return {
        chat::Authenticated{"u1"},
        chat::Subscribed{{"invitationsChannel"}},
        chat::Unsubscribed{{"invitationsChannel"}},
        chat::ChannelMessage{"invitationsChannel", "a1", Value("x")},
        chat::PrivateMessage{"a1", "a1:b2", Value("INVITE_ACCEPT;PARTIDAb2a1-1;Beto")},
        chat::StatusUpdate{"b2", chat::kPlaying, false, Value()},
        chat::OperationFailed{chat::SetStatus::kOp, 10, "status out of range"},
        chat::Disconnect{"RateLimited", "too many messages"},
        chat::Heartbeat{},
        chat::Batch{{std::string("\x0d", 1), std::string("\x0d", 1)}},
    };
}

// Message must be a std::variant comparable with ==, and decode must return an optional of it. The
// fatal assertion inside needs a function returning void; when it fails it leaves this function
// but not the calling test, so the second message list is still checked.
template <class Message, class Encode, class Decode>
void checkRoundTrips(const std::vector<Message>& samples, Encode encode, Decode decode) {
    // Every alternative of the variant has a sample, so a new message cannot skip this test.
    std::vector<bool> seen(std::variant_size_v<Message>);
    for (const Message& m : samples) {
        seen[m.index()] = true;
        Bytes bytes = encode(m);
        std::optional<Message> back = decode(bytes);
        // Fatal, because the next check dereferences back.
        ASSERT_TRUE(back.has_value()) << "alternative " << m.index();
        EXPECT_TRUE(*back == m) << "alternative " << m.index();

        // Any strict prefix is malformed, as is an extra byte.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(decode(std::span(bytes.data(), cut)).has_value())
                << "alternative " << m.index() << " cut " << cut;
        // Appended after the prefix loop, which relies on bytes still being the exact encoding.
        bytes.push_back(0);
        EXPECT_FALSE(decode(bytes).has_value()) << "alternative " << m.index();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no sample for alternative " << i;
}

}  // namespace

TEST(RoomMessages, EveryRequestAndNoticeRoundTrips) {
    // encode is called for requests and for notices under one name, so a lambda with a fixed
    // parameter type is passed instead of the bare name.
    checkRoundTrips(
        roomRequests(), [](const room::Request& m) { return room::encode(m); }, room::decodeRequest);
    checkRoundTrips(
        roomNotices(), [](const room::Notice& m) { return room::encode(m); }, room::decodeNotice);
}

TEST(ChatMessages, EveryRequestAndNoticeRoundTrips) {
    checkRoundTrips(
        chatRequests(), [](const chat::Request& m) { return chat::encode(m); }, chat::decodeRequest);
    checkRoundTrips(
        chatNotices(), [](const chat::Notice& m) { return chat::encode(m); }, chat::decodeNotice);
}

TEST(RoomMessages, ABatchHoldsWholeMessagesInOrder) {
    // The two messages differ greatly in length, 48 vectors against one quaternion, so a wrong
    // boundary between them would show in the comparisons below.
    Bytes first = room::encode(room::Request{room::RaiseEvent{5, Value(std::vector<Vec3>(48))}});
    Bytes second = room::encode(room::Request{room::RaiseEvent{7, Value(Quat{})}});
    Bytes packed = room::encodeBatch({first, second});
    auto batch = room::decodeRequest(packed);
    ASSERT_TRUE(batch && std::holds_alternative<room::Batch>(*batch));
    const auto& messages = std::get<room::Batch>(*batch).messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Bytes(messages[0].begin(), messages[0].end()), first);
    EXPECT_EQ(Bytes(messages[1].begin(), messages[1].end()), second);
    // Packing raw messages with encodeBatch and encoding a decoded Batch must give the same bytes.
    EXPECT_EQ(room::encode(*batch), packed);
}

TEST(RoomMessages, UnknownOperationsAreRefused) {
    // A notice code is not a request and the reverse; codes no message uses are refused by both.
    for (std::uint8_t op :
         {std::uint8_t{0}, std::uint8_t{14}, std::uint8_t{127}, std::uint8_t{128}, std::uint8_t{255}}) {
        Bytes bytes{op};
        // The int cast prints the code as a number; streaming a std::uint8_t would print a
        // character.
        EXPECT_FALSE(room::decodeRequest(bytes).has_value()) << int(op);
        EXPECT_FALSE(chat::decodeRequest(bytes).has_value()) << int(op);
    }
    EXPECT_FALSE(room::decodeNotice(Bytes{room::JoinLobby::kOp}).has_value());
}

// What a client follows when a server sends it to another node: a plain "ws://host:port", nothing around it.
TEST(RoomMessages, ARoomAddressIsASchemeAHostAndAPortOnly) {
    struct Case {
        const char* text;
        std::optional<room::RoomAddress> address;
    };
    // Ports 1 and 65535 are the accepted ends, 0 and 65536 lie just outside, and 080 fails for its
    // leading zero. The brackets around the IPv6 host are dropped from the result, so [::1] yields
    // ::1.
    const Case cases[] = {
        {"ws://127.0.0.1:8080", room::RoomAddress{"127.0.0.1", 8080}},
        {"ws://node-b.example.org:65535", room::RoomAddress{"node-b.example.org", 65535}},
        {"ws://[::1]:1", room::RoomAddress{"::1", 1}},
        {"wss://127.0.0.1:8080", std::nullopt},
        {"http://127.0.0.1:8080", std::nullopt},
        {"ws://127.0.0.1", std::nullopt},
        {"ws://127.0.0.1:", std::nullopt},
        {"ws://127.0.0.1:0", std::nullopt},
        {"ws://127.0.0.1:080", std::nullopt},
        {"ws://127.0.0.1:65536", std::nullopt},
        {"ws://127.0.0.1:8080/v1/room", std::nullopt},
        {"ws://127.0.0.1:8080?x=1", std::nullopt},
        {"ws://user@127.0.0.1:8080", std::nullopt},
        {"ws://:8080", std::nullopt},
        {"ws://-x:8080", std::nullopt},
        {"ws://[::1:8080", std::nullopt},
        {"ws://[::1]x:8080", std::nullopt},
        {"ws://127.0.0.1:8080 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(room::parseRoomAddress(c.text), c.address) << c.text;
}
