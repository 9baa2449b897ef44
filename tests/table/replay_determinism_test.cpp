// The watcher's table ends each shot exactly where the shooter's is. A shot is played for real on the
// shooter's device while what it raises is recorded; then the watcher's device is built from the same rack
// and handed those events in order, at the pace they were raised, and its balls are compared bit for bit
// with the shooter's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "match/match_payloads.h"
#include "online_table_fixture.h"

namespace verdalis::testing {
namespace {

using protocol::Value;

void place(OnlineTable& t, int n, Vec3 at) {
    t.ball(n).transform().setPosition(at);
    if (auto* body = t.ball(n).getComponent<Rigidbody>()) body->sleep();
}

// Every object ball but `keep` in a row along the far cushion, out of the shot's way but on the table.
void lineUpBut(OnlineTable& t, int keep) {
    for (int n = 1; n <= 15; ++n) {
        if (n != keep) place(t, n, {-4.5f + 0.55f * float(n), 1.55f, -0.24f});
    }
}

Vec3 pocket(OnlineTable&, int n) {
    return GameObject::findAny("Pot" + std::to_string(n))->transform().position();
}

struct Shot {
    const char* what;
    std::function<void(OnlineTable&)> setUp;  // run on both devices before the shot
    std::function<Vec3(OnlineTable&)> aimAt;
    float power;
};

bool sameBits(Vec3 a, Vec3 b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool allActiveAtRest(OnlineTable& t) {
    for (int i = 0; i < 16; ++i) {
        auto* behaviour = t.ball(i).getComponent<LockZPosition>();
        auto* body = t.ball(i).getComponent<Rigidbody>();
        if (behaviour->ballActive && (body->velocity() != Vec3{} || body->angularVelocity() != Vec3{}))
            return false;
    }
    return true;
}

TEST(ReplayDeterminism, TheWatchersBallsEndWhereTheShootersDo) {
    // Ball 1 a metre from a corner pocket, the cue ball behind it on the same line.
    auto potSetUp = [](OnlineTable& t) {
        lineUpBut(t, 1);
        Vec3 p = pocket(t, 1);
        Vec3 toCentre = (Vec3{0, -0.65f, p.z} - p).normalized();
        Vec3 ball = p + toCentre * 1.2f;
        place(t, 1, {ball.x, ball.y, -0.24f});
        Vec3 cue = ball + toCentre * 1.1f;
        place(t, 0, {cue.x, cue.y, -0.24f});
        t.cc().ShowAllControllers();  // the cue comes to the ball
    };
    // After the break, so the cue ball comes back on the centre spot.
    auto scratchSetUp = [](OnlineTable& t) {
        t.gm().ballsStriked = true;
        lineUpBut(t, 0);
        Vec3 p = pocket(t, 4);
        Vec3 toCentre = (Vec3{0, -0.65f, p.z} - p).normalized();
        Vec3 cue = p + toCentre * 1.5f;
        place(t, 0, {cue.x, cue.y, -0.24f});
        t.cc().ShowAllControllers();
    };
    const Shot shots[] = {
        {"the break", [](OnlineTable&) {},
         [](OnlineTable&) {
             return Vec3{2.9f, -0.69f, 0};
         },
         1.0f},
        {"a pot", potSetUp, [](OnlineTable& t) { return t.pos(1); }, 0.45f},
        {"a scratch", scratchSetUp, [](OnlineTable& t) { return pocket(t, 4); }, 0.35f},
    };
    // Frames from the shooter's rest to the watcher's report: at once (the rest state reaches a replay still
    // playing its buffer), or once a replay 20 snapshots behind would have come to rest.
    for (int lag : {0, 120})
        for (const Shot& shot : shots) {
            SCOPED_TRACE(std::string(shot.what) + ", report after " + std::to_string(lag) + " frames");
            std::vector<RaisedEvent> sent;
            std::vector<Vec3> rack;
            payloads::BallSnapshot rest;
            std::array<Vec3, 16> shooterFinal;
            std::array<bool, 16> shooterActive;
            int shooterSolids, shooterStripes;
            {
                OnlineTable shooter(true);
                shooter.engine->runFrames(5);
                shot.setUp(shooter);
                shooter.engine->runFrames(2);
                auto racked = shooter.raisedOf(MatchEvent::Rack);
                ASSERT_EQ(racked.size(), 1u);
                rack = *racked[0].payload.get<std::vector<Vec3>>();
                shooter.raised.clear();
                Vec3 target = shot.aimAt(shooter);
                shooter.command({{"cmd", "aim"}, {"x", target.x}, {"y", target.y}});
                nlohmann::json struck = shooter.command({{"cmd", "power"}, {"fraction", shot.power}});
                ASSERT_TRUE(shooter.cc().dataSent) << struck.dump();
                // The watcher reports its replay at rest once the shooter's balls rest and it has had its 20.
                long ran = shooter.driver->runUntil(
                    [&] {
                        return allActiveAtRest(shooter) &&
                               shooter.raisedOf(MatchEvent::ShotSnapshot).size() >= 25;
                    },
                    20000);
                ASSERT_GE(ran, 0);
                shooter.engine->runFrames(std::uint64_t(lag));
                shooter.deliver(MatchEvent::ReplayAtRest);
                ASSERT_GE(shooter.driver->runUntil(
                              [&] { return !shooter.raisedOf(MatchEvent::RestSnapshot).empty(); }, 200),
                          0);
                shooter.engine->runFrames(30);  // the verdict 0.1 s later
                auto rests = shooter.raisedOf(MatchEvent::RestSnapshot);
                ASSERT_EQ(rests.size(), 1u);
                rest = *payloads::snapshot(rests[0].payload);
                for (int i = 0; i < 16; ++i) {
                    shooterFinal[std::size_t(i)] = shooter.pos(i);
                    shooterActive[std::size_t(i)] = shooter.ball(i).getComponent<LockZPosition>()->ballActive;
                }
                shooterSolids = shooter.gm().solidPoted;
                shooterStripes = shooter.gm().stripedPoted;
                sent = shooter.raised;
                EXPECT_FALSE(shooter.raisedOf(MatchEvent::TurnPassed).empty() &&
                             shooter.raisedOf(MatchEvent::TurnKept).empty());
                if (std::string(shot.what) == "a scratch") {
                    EXPECT_EQ(shooterFinal[0].x, 0.0f);  // the centre spot
                }
            }

            OnlineTable watcher(false, rack);
            watcher.engine->runFrames(5);
            for (int n = 1; n <= 15; ++n)
                ASSERT_TRUE(sameBits(watcher.pos(n), rack[std::size_t(n - 1)])) << n;
            shot.setUp(watcher);
            watcher.engine->runFrames(2);
            long first = sent.front().frame;
            long start = long(Time::frameCount());
            // At the moment the rest state lands (at once, or once the replay has played out its buffer, or
            // with
            // the verdict that follows it), every ball on the bed is exactly at the shooter's rest position.
            bool restDelivered = false, restChecked = false;
            auto checkRest = [&] {
                if (!restDelivered || restChecked || watcher.cc().pendingRestSnapshot()) return;
                restChecked = true;
                for (int i = 0; i < 16; ++i) {
                    bool onBed = watcher.ball(i).getComponent<LockZPosition>()->ballActive;
                    if (onBed) {
                        EXPECT_TRUE(sameBits(watcher.pos(i), rest.position[std::size_t(i)])) << "ball " << i;
                    }
                }
            };
            for (const RaisedEvent& e : sent) {
                while (long(Time::frameCount()) - start < e.frame - first) {
                    watcher.engine->frame();
                    checkRest();
                }
                watcher.deliver(e.event, e.payload);
                restDelivered = restDelivered || e.event == MatchEvent::RestSnapshot;
                checkRest();
            }
            for (int i = 0; i < 600 && !restChecked; ++i) {
                watcher.engine->frame();
                checkRest();
            }
            ASSERT_TRUE(restChecked);
            // A watcher that came to rest before the verdict reported it once; after the verdict no report is
            // due.
            EXPECT_LE(watcher.raisedOf(MatchEvent::ReplayAtRest).size(), 1u);
            if (lag > 0) {
                EXPECT_EQ(watcher.raisedOf(MatchEvent::ReplayAtRest).size(), 1u);
            }
            watcher.engine->runFrames(120);
            for (int i = 0; i < 16; ++i) {
                SCOPED_TRACE("ball " + std::to_string(i));
                bool active = watcher.ball(i).getComponent<LockZPosition>()->ballActive;
                EXPECT_EQ(active, shooterActive[std::size_t(i)]);
                if (active) {
                    EXPECT_TRUE(sameBits(watcher.pos(i), shooterFinal[std::size_t(i)]));
                }
            }
            EXPECT_EQ(watcher.gm().solidPoted, shooterSolids);
            EXPECT_EQ(watcher.gm().stripedPoted, shooterStripes);
            // Exactly one of the two shoots next: the watcher takes the table when the turn passed.
            bool passed = !std::any_of(sent.begin(), sent.end(),
                                       [](const RaisedEvent& e) { return e.event == MatchEvent::TurnKept; });
            EXPECT_EQ(watcher.cc().isServer, passed);
        }
}

}  // namespace
}  // namespace verdalis::testing
