// The match scene as a player sees it: `verdalis --offline --driver` in its window under a private Xvfb,
// driven through the driver's table commands, its screenshots read back as pixels.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/render/bitmap.h"
#include "engine/render/pictures/ball_painter.h"
#include "engine/render/pictures/catalog.h"
#include "game_window_fixture.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;

class GameSceneWindowTest : public GameWindowTest {
protected:
    GameSceneWindowTest() : GameWindowTest("game") {}
    // Runs the game with these commands (then quit) and returns one answer per command.
    std::vector<Json> run(const std::vector<Json>& commands) {
        std::ofstream in(dir / "commands.jsonl");
        for (const Json& c : commands) in << c.dump() << "\n";
        in << R"({"cmd":"quit"})"
           << "\n";
        in.close();
        std::string cmd = "SDL_RENDER_DRIVER=software timeout 120 " VERDALIS_BINARY
                          " --offline --driver --data-dir " +
                          dir.string() + " < " + (dir / "commands.jsonl").string() + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        std::vector<Json> answers;
        if (!p) return answers;
        std::string line;
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                answers.push_back(Json::parse(line, nullptr, false));
                line.clear();
            }
        }
        EXPECT_EQ(pclose(p), 0);
        return answers;
    }
    Json shot(const std::string& name) { return {{"cmd", "screenshot"}, {"path", (dir / name).string()}}; }
};

TEST_F(GameSceneWindowTest, RackAimAndBallInHandAsThePlayerSeesThem) {
    std::vector<Json> a = run({{{"cmd", "frames"}, {"n", 30}},
                               {{"cmd", "table"}},
                               shot("rack.png"),
                               {{"cmd", "aim"}, {"x", 2.9}, {"y", -0.69}},
                               {{"cmd", "frames"}, {"n", 3}},
                               {{"cmd", "table"}},
                               shot("aim.png")});
    ASSERT_EQ(a.size(), 8u);
    for (const Json& answer : a) ASSERT_FALSE(answer.contains("error")) << answer.dump();

    // The rack: every ball's centre shows its colour; the hand marker stands beside the cue ball.
    Bitmap rack = load("rack.png");
    ASSERT_EQ(rack.width(), 1280);
    Color cloth = rack.at(int(toScreen(-1.0f, 1.2f).x), int(toScreen(-1.0f, 1.2f).y));
    EXPECT_GT(cloth.g, cloth.r + 0.15f);
    EXPECT_TRUE(a[1]["ballHandActive"].get<bool>());
    int checked = 0;
    for (const Json& ball : a[1]["balls"]) {
        std::string tag = ball["tag"];
        Vec2 s = toScreen(ball["position"][0], ball["position"][1]);
        if (tag == "WhiteBall") {
            // Its palm up and to the right of the ball, which itself stays in sight.
            Vec2 palmAt = toScreen(ball["position"][0].get<float>() + 0.375f,
                                   ball["position"][1].get<float>() + 0.325f);
            EXPECT_GT(luminance(rack.at(int(palmAt.x), int(palmAt.y))), 0.8f)
                << "hand marker beside the ball";
            EXPECT_GT(luminance(rack.at(int(s.x), int(s.y))), 0.6f) << "the cue ball shows";
            continue;
        }
        int n = std::stoi(tag.substr(4));
        int family = n == 8 ? 8 : n > 8 ? n - 8 : n;
        // Racked balls show their numbers to the player: the white number disc fills the centre, so the
        // colour is looked for on a ring around it (a stripe's band runs above and below the disc).
        bool found = false;
        for (int k = 0; k < 16 && !found; ++k) {
            float angle = float(k) * 2.0f * kPi / 16.0f;
            Vec2 p = s + Vec2{std::cos(angle), std::sin(angle)} * 12.0f;
            Color c = rack.at(int(p.x), int(p.y));
            int best = -1;
            float bestD = distance(c, cloth);
            for (int f = 0; f <= 8; ++f) {
                float d = distance(c, pictures::ballColor(f).scaledRgb(0.86f));
                if (d < bestD) bestD = d, best = f;
            }
            found = best == family;
        }
        EXPECT_TRUE(found) << tag;
        ++checked;
    }
    EXPECT_EQ(checked, 15);

    // The aimed shot: the aiming line from the cue ball runs into the ring around the ghost ball.
    Bitmap aim = load("aim.png");
    const Json& t = a[5];
    Vec2 cueBall = toScreen(t["balls"][0]["position"][0], t["balls"][0]["position"][1]);
    Vec2 ghost = toScreen(t["endPosition"][0], t["endPosition"][1]);
    Color clothAim = aim.at(int(toScreen(-1.0f, 1.2f).x), int(toScreen(-1.0f, 1.2f).y));
    // Bright within two pixels of p: renderers differ by a pixel in where they put a line's centre.
    auto bright = [&](Vec2 p) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (luminance(aim.at(int(p.x) + dx, int(p.y) + dy)) > luminance(clothAim) + 0.35f)
                    return true;
        return false;
    };
    int lit = 0, samples = 0;
    for (float f = 0.2f; f < 0.8f; f += 0.05f, ++samples)
        lit += bright(cueBall + (ghost - cueBall) * f) ? 1 : 0;
    EXPECT_EQ(lit, samples) << "from " << cueBall.x << "," << cueBall.y << " to " << ghost.x << "," << ghost.y
                            << ": " << t["endPosition"].dump();
    float ringPx = 0.95f * 0.19f * 720.0f / (2 * 14.2f * 720.0f / 1280.0f * 0.5f);
    int ring = 0;
    for (int k = 0; k < 12; ++k) {
        float ang = float(k) * 30.0f * kDeg2Rad;
        ring += bright(ghost + Vec2{std::cos(ang) * ringPx, std::sin(ang) * ringPx}) ? 1 : 0;
    }
    EXPECT_GE(ring, 10) << "the ring around the ghost ball (a ball may cover a little of it)";
}

// The power slider's cue slides down its frame as the handle is pulled; at full pull the part past the
// groove's lower end is masked by the frame instead of hanging below it.
TEST_F(GameSceneWindowTest, PowerSliderCueStaysInsideItsFrameAtFullPull) {
    // The handle rests 2 units above the slider's centre; the pointer goes past the end of its travel.
    std::vector<Json> a =
        run({{{"cmd", "frames"}, {"n", 30}},
             shot("slider_rest.png"),
             {{"cmd", "pointer"}, {"action", "down"}, {"x", -6.6}, {"y", 1.35}, {"space", "world"}},
             {{"cmd", "pointer"}, {"action", "move"}, {"x", -6.6}, {"y", -3.2}, {"space", "world"}},
             {{"cmd", "frames"}, {"n", 3}},
             shot("slider_full.png"),
             {{"cmd", "objects"}}});
    ASSERT_EQ(a.size(), 8u);
    for (const Json& answer : a) ASSERT_FALSE(answer.contains("error")) << answer.dump();
    std::map<std::string, Vec2> at;
    for (const Json& o : a[6]["objects"]) at[o["name"]] = {o["position"][0], o["position"][1]};
    ASSERT_TRUE(at.count("ShotPowerInd") && at.count("PowerHandle") && at.count("PowerEnd"));
    ASSERT_NEAR(at["PowerHandle"].y, at["PowerEnd"].y, 0.01f) << "the handle is at the end of its travel";

    // The track is 0.62 × 4.9 units around the slider; its groove ends kPowerTrackGrooveEnd of its width
    // from either end. The cue is 0.2 units thick.
    Vec2 slider = at["ShotPowerInd"];
    float grooveEnd = slider.y - 4.9f * 0.5f + 0.62f * pictures::kPowerTrackGrooveEnd;
    Bitmap rest = load("slider_rest.png"), full = load("slider_full.png");
    ASSERT_EQ(full.width(), 1280);
    // Below the groove's end, down to the frame-rate text at the bottom, a full pull draws exactly what the
    // slider at rest does there (the frame's end and the background): no part of the cue.
    int left = int(toScreen(slider.x - 0.12f, 0).x), right = int(toScreen(slider.x + 0.12f, 0).x);
    int top = int(toScreen(0, grooveEnd).y) + 2, bottom = 680;
    ASSERT_LT(top, bottom);
    int differing = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x <= right; ++x)
            differing += distance(full.at(x, y), rest.at(x, y)) > 0.06f ? 1 : 0;
    EXPECT_EQ(differing, 0) << "cue pixels below the frame, rows " << top << " to " << bottom;
    // Inside the frame the pulled cue still shows: its light shaft just above the groove's end, against
    // the empty groove higher up.
    Vec2 shaft = toScreen(slider.x, grooveEnd + 0.15f), groove = toScreen(slider.x, slider.y + 1.0f);
    EXPECT_GT(luminance(full.at(int(shaft.x), int(shaft.y))),
              luminance(full.at(int(groove.x), int(groove.y))) + 0.3f);
}

}  // namespace
}  // namespace verdalis::testing
