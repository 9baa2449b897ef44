/*
 * Checks the tagged binary form of Value: a value must survive encodeValue and decodeValue with
 * its type, malformed bytes must be refused, and room filters must compare type as well as
 * content. roundTripCases supplies the samples to two tests: one decodes them, the other cuts
 * their bytes at every length to compare skipValue with decodeValue. WireReader records failure in
 * its own state, so the tests look at ok() or atEnd() after a read.
 */
#include "protocol/value_codec.h"

#include "protocol/limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace verdalis;
using namespace verdalis::protocol;

namespace {

// Vector i is (0.5i, -0.25i, i), so i = 4 gives (2, -1, 4). No two are equal, so a swapped or lost
// element changes the result.
std::vector<Vec3> snapshot48() {
    std::vector<Vec3> s;
    for (int i = 0; i < 48; ++i) s.emplace_back(i * 0.5f, -i * 0.25f, static_cast<float>(i));
    return s;
}

struct RoundTripCase {
    const char* name;
    Value value;
};

// Every payload type the match events use, plus the edges of each.
std::vector<RoundTripCase> roundTripCases() {
    MixedArray frameState{Value(TriBool{}),
                          Value(true),
                          Value(std::int32_t{3}),
                          Value(std::int32_t{2}),
                          Value(std::vector<std::int32_t>{9, 12}),
                          Value(std::vector<std::int32_t>{}),
                          Value(false),
                          Value(0.75f),
                          Value(true),
                          Value(std::int32_t{20}),
                          Value(false)};
    // The names are printed as the trace of a failing case. The string with an embedded nul is
    // given its length, 3, since construction from the literal alone would stop after the a.
    return {
        {"empty", Value()},
        {"bool true", Value(true)},
        {"bool false", Value(false)},
        {"int min", Value(std::numeric_limits<std::int32_t>::min())},
        {"int max", Value(std::numeric_limits<std::int32_t>::max())},
        {"float", Value(3.25f)},
        {"float negative zero", Value(-0.0f)},
        {"float nan", Value(std::numeric_limits<float>::quiet_NaN())},
        {"float infinity", Value(std::numeric_limits<float>::infinity())},
        {"string empty", Value("")},
        {"string spanish", Value("Esperando tu oponente ¡ñ!")},
        {"string with nul", Value(std::string("a\0b", 3))},
        {"vector", Value(Vec3{1.5f, -2.0f, 1e-30f})},
        {"quaternion", Value(Quat{0.0f, 0.0f, 0.7071f, 0.7071f})},
        {"vector array empty", Value(std::vector<Vec3>{})},
        {"snapshot of 48 vectors", Value(snapshot48())},
        {"int array", Value(std::vector<std::int32_t>{-1, 0, 15})},
        {"tri true", Value(TriBool{true})},
        {"tri false", Value(TriBool{false})},
        {"tri empty", Value(TriBool{})},
        {"mixed array of 11 (frame state)", Value(frameState)},
        {"mixed array of 3 (match start)", Value(MixedArray{Value(std::int32_t{4}), Value(std::int32_t{10}),
                                                            Value("PARTIDAabc-231226101010123456")})},
        {"nested arrays", Value(MixedArray{Value(MixedArray{Value(MixedArray{Value(1.0f)}), Value()}),
                                           Value(std::vector<Vec3>{Vec3{1, 2, 3}})})},
    };
}

}  // namespace

TEST(ValueCodec, EveryPayloadTypeKeepsItsTypeAndBits) {
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        Bytes bytes = encodeValue(c.value);
        std::optional<Value> back = decodeValue(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->type(), c.value.type());
        // The NaN case passes only if Value's == accepts equal NaNs; the built-in float comparison
        // says NaN differs from itself.
        EXPECT_TRUE(*back == c.value) << describe(*back) << " vs " << describe(c.value);
    }
}

TEST(ValueCodec, TypesThatLookAlikeStayApart) {
    // A handler must be able to tell int 1 from bool true, float 1 from int 1, and tri true from bool true.
    std::vector<Value> lookAlikes{Value(true),
                                  Value(std::int32_t{1}),
                                  Value(1.0f),
                                  Value(TriBool{true}),
                                  Value(std::vector<std::int32_t>{1}),
                                  Value(MixedArray{Value(std::int32_t{1})})};
    // Six values make 36 pairs, of which the six with i == j may be equal. The left side goes
    // through the codec first, so a type lost in the bytes would be caught too.
    for (std::size_t i = 0; i < lookAlikes.size(); ++i)
        for (std::size_t j = 0; j < lookAlikes.size(); ++j) {
            auto a = decodeValue(encodeValue(lookAlikes[i]));
            ASSERT_TRUE(a);
            EXPECT_EQ(*a == lookAlikes[j], i == j)
                << describe(lookAlikes[i]) << " / " << describe(lookAlikes[j]);
        }
}

TEST(ValueCodec, MalformedInputIsRefused) {
    // Wraps an int in depth arrays: nested(2) is [[1]]. The check after the loop accepts
    // kMaxValueDepth levels, so the refusal of one level more comes from the limit and not from
    // nesting as such.
    auto nested = [](int depth) {
        Value v(std::int32_t{1});
        for (int i = 0; i < depth; ++i) v = Value(MixedArray{v});
        return encodeValue(v);
    };
    Bytes truncatedSnapshot = encodeValue(Value(snapshot48()));
    truncatedSnapshot.pop_back();
    Bytes trailing = encodeValue(Value(true));
    trailing.push_back(0);

    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The first byte is the type tag. Strings and arrays follow it with a four-byte count, which
    // has to be held against the bytes that remain: the first string case asks for more than the
    // single a behind it.
    std::vector<Case> cases{
        {"nothing", {}},
        {"unknown tag", {11}},
        {"tag 255", {255}},
        {"bool byte 2", {1, 2}},
        {"tri byte 3", {10, 3}},
        {"int cut short", {2, 1, 2, 3}},
        {"string longer than input", {4, 10, 0, 0, 0, 'a'}},
        {"string beyond the size limit", {4, 0xff, 0xff, 0xff, 0x7f}},
        {"vector array count beyond input", {7, 0xff, 0xff, 0xff, 0xff}},
        {"int array count beyond input", {8, 3, 0, 0, 0, 1, 0, 0, 0}},
        {"mixed array count beyond input", {9, 2, 0, 0, 0, 0}},
        {"snapshot missing a byte", truncatedSnapshot},
        {"trailing byte", trailing},
        {"nesting beyond the depth limit", nested(kMaxValueDepth + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeValue(c.bytes).has_value());
    }
    EXPECT_TRUE(decodeValue(nested(kMaxValueDepth)).has_value());
}

TEST(ValueCodec, PropertiesRoundTripAndRefuseDuplicateOrUnsortedKeys) {
    Properties props{{"tbl", Value(std::int32_t{2})}, {"isAvailable", Value(true)}, {"imageUrl", Value("")}};
    WireWriter w;
    writeProperties(w, props);
    WireReader r(w.bytes());
    EXPECT_EQ(readProperties(r), props);
    EXPECT_TRUE(r.atEnd());

    // The first pair is out of order, the second a duplicate. The entries are written by hand, as
    // a count of 2 and then key and value twice, because writeProperties yields keys in the order
    // the reader accepts.
    for (auto keys : {std::pair{"b", "a"}, std::pair{"a", "a"}}) {
        WireWriter bad;
        bad.u32(2);
        bad.str(keys.first);
        writeValue(bad, Value(true));
        bad.str(keys.second);
        writeValue(bad, Value(true));
        WireReader br(bad.bytes());
        readProperties(br);
        EXPECT_FALSE(br.ok()) << keys.first << keys.second;
    }
}

TEST(ValueCodec, FilterMatchesOnlyEqualTypedValues) {
    Properties room{{"tbl", Value(std::int32_t{2})}, {"isAvailable", Value(true)}};
    struct Case {
        Properties filter;
        bool matches;
    };
    // A filter matches when each of its entries is in the room with an equal value of the same
    // type. An empty filter therefore matches, 2.0f does not match int 2, and a key the room lacks
    // fails.
    std::vector<Case> cases{
        {{}, true},
        {{{"tbl", Value(std::int32_t{2})}, {"isAvailable", Value(true)}}, true},
        {{{"tbl", Value(std::int32_t{3})}, {"isAvailable", Value(true)}}, false},
        {{{"tbl", Value(std::int32_t{2})}, {"isAvailable", Value(false)}}, false},
        {{{"tbl", Value(2.0f)}}, false},
        {{{"other", Value(true)}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesFilter(room, c.filter), c.matches) << describe(c.filter);
}

TEST(ValueCodec, SkipAgreesWithDecode) {
    // The relay checks payloads with skipValue and passes their bytes on; it must accept exactly what
    // decodeValue accepts. Every prefix of every round-trip case, plus a few bad tails, is checked both ways.
    std::vector<Bytes> inputs;
    for (const RoundTripCase& c : roundTripCases()) {
        Bytes full = encodeValue(c.value);
        // The <= includes the whole encoding. A bool takes two bytes, so it adds the cuts 0, 1 and
        // 2 and then the copy with an extra byte.
        for (std::size_t cut = 0; cut <= full.size(); ++cut)
            inputs.emplace_back(full.begin(), full.begin() + cut);
        Bytes bad = full;
        bad.push_back(0);
        inputs.push_back(bad);
    }
    inputs.push_back({1, 2});
    inputs.push_back({10, 3});
    inputs.push_back({4, 0xff, 0xff, 0xff, 0x7f});
    for (const Bytes& in : inputs) {
        WireReader r(in);
        skipValue(r);
        // Empty input has nothing left to read yet must not count as accepted, so atEnd() has to
        // be false once a skip has failed.
        EXPECT_EQ(r.atEnd(), decodeValue(in).has_value()) << "input of " << in.size() << " bytes";
    }
}
