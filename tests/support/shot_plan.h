#pragma once
// Planning a pot from the driver's `table` answer, for the tests that play whole frames: with the cue ball in
// hand, a spot behind an object ball on its line to a pocket, with both legs clear of the other balls.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace verdalis::testing {

struct P {
    double x, y;
};

inline P at(const nlohmann::json& v) { return {v[0].get<double>(), v[1].get<double>()}; }

// Distance from c to the segment a-b.
inline double segDist(P a, P b, P c) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(a.x + t * dx - c.x, a.y + t * dy - c.y);
}

// A ball still on the bed (not pocketed, not hidden).
inline bool onTable(const nlohmann::json& ball) {
    return ball["active"].get<bool>() && ball["visible"].get<bool>();
}

// A spot 1.1 behind one of `targets` on its line to a pocket, both legs clear of the other balls, inside the
// area the cue ball may go now (behind the head string before the break). Returns the spot and the pocket.
inline std::optional<std::pair<P, P>> planPot(const nlohmann::json& state, const std::vector<int>& targets) {
    const nlohmann::json& balls = state["balls"];
    double maxX = state["game"]["ballsStriked"].get<bool>() ? 5.2 : -2.74;
    for (int n : targets) {
        if (!onTable(balls[n])) continue;
        P ball = at(balls[n]["position"]);
        for (const nlohmann::json& pocketJson : state["pockets"]) {
            P pocket = at(pocketJson);
            double dx = pocket.x - ball.x, dy = pocket.y - ball.y, len = std::hypot(dx, dy);
            P cue{ball.x - dx / len * 1.1, ball.y - dy / len * 1.1};
            if (cue.x < -5.1 || cue.x > maxX || cue.y < -3.05 || cue.y > 1.75) continue;
            bool clear = true;
            for (int m = 1; m <= 15 && clear; ++m) {
                if (m == n || !onTable(balls[m])) continue;
                P b = at(balls[m]["position"]);
                clear = segDist(cue, ball, b) > 0.42 && segDist(ball, pocket, b) > 0.42;
            }
            if (clear) return std::make_pair(cue, pocket);
        }
    }
    return std::nullopt;
}

}  // namespace verdalis::testing
