#include "match/eight_ball_rules.h"

#include <algorithm>
#include <charconv>

namespace verdalis::rules {
namespace {

constexpr std::string_view kCueBallTag = "WhiteBall";
constexpr std::string_view kCushionTag = "bumper";

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

void count(FrameFacts& frame, int n, PotVerdict& verdict) {
    if (n < 8) {
        frame.solidPoted += 1;
        verdict.counted = true;
    } else if (n > 8) {
        frame.stripedPoted += 1;
        verdict.counted = true;
    }
}

void validPot(RulesState& state, PotVerdict& verdict) {
    state.shot.validPot = true;
    state.frame.validPotsCount += 1;
    verdict.validPot = true;
}

// The first object ball of the frame to drop, other than the eight, fixes the groups: its shooter takes its
// group. The eight first loses on whichever device sees it.
void decideFirstPot(RulesState& state, bool cueBall, int n, const Seat& seat, PotVerdict& verdict) {
    FrameFacts& frame = state.frame;
    if (cueBall) {
        verdict.firstPot = FirstPot::CueBall;
        return;
    }
    if (n == 8) {
        verdict.firstPot = FirstPot::EightLoses;
        frame.iLost = true;
        verdict.lost = true;
        return;
    }
    verdict.firstPot = FirstPot::DecidesGroups;
    verdict.firstPotByShooter = seat.shooter;
    frame.firstBall = n;
    frame.firstBallPot = true;
    frame.isSolid = n < 8 ? seat.shooter : !seat.shooter;
    if (!frame.playersHaveTypes) {
        frame.playersHaveTypes = true;
        verdict.groupsAssigned = true;
        if (seat.ownGroupFromFirstPot) frame.ownSolids = *frame.isSolid;
    }
}

// The shooter's pot of its own group ("own": below 8 for solids, above 8 for stripes).
void ownGroupPot(RulesState& state, int n, bool own, bool calledOk, PotVerdict& verdict) {
    if (own) {
        count(state.frame, n, verdict);
        if (!state.call.callPocketAll || calledOk) validPot(state, verdict);
    } else if (n == 8) {
        state.frame.iLost = true;
        verdict.eightTooEarly = true;
        verdict.lost = true;
    } else {
        count(state.frame, n, verdict);
    }
}

}  // namespace

Foul foulOf(std::string_view text) {
    if (text.empty()) return Foul::None;
    for (Foul f : {Foul::CueBallDidntStrike, Foul::FailedToHitStriped, Foul::FailedToHitSolid,
                   Foul::FailedToHit8Ball, Foul::PotedCueBall, Foul::InvalidStrike, Foul::NoCushionContact}) {
        if (text == foulText(f)) return f;
    }
    return Foul::None;
}

std::optional<int> ballNumberOf(std::string_view tag) {
    std::string digits(tag);
    if (auto at = digits.find("Ball"); at != std::string::npos) digits.erase(at, 4);
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

bool isCalledPocket(std::string_view pocketTag, int calledPocketID) {
    return calledPocketID != 0 && pocketTag == "Pot" + std::to_string(calledPocketID);
}

bool groupCleared(const FrameFacts& frame) {
    return frame.ownSolids ? frame.solidPoted > 6 : frame.stripedPoted > 6;
}

PotVerdict pocketed(RulesState& state, std::string_view ballTag, std::string_view pocketTag,
                    const Seat& seat) {
    PotVerdict verdict;
    FrameFacts& frame = state.frame;
    bool cueBall = ballTag == kCueBallTag;
    // A ball tag without a number reads as 0, which the rules take for a solid.
    int n = cueBall ? 0 : ballNumberOf(ballTag).value_or(0);

    state.shot.ballTouchedBand += 1;
    if (!frame.firstBallPot) decideFirstPot(state, cueBall, n, seat, verdict);

    if (cueBall) {
        verdict.cueBall = true;
        state.shot.wasFault = true;
        state.shot.foul = Foul::PotedCueBall;
        return verdict;
    }
    bool calledOk = isCalledPocket(pocketTag, state.call.calledPocketID);
    if (!seat.shooter) {
        count(frame, n, verdict);
    } else if (!frame.playersHaveTypes) {
        if (n == 8) {
            frame.iLost = true;
            verdict.lost = true;
        } else {
            validPot(state, verdict);
            count(frame, n, verdict);
        }
    } else if (groupCleared(frame)) {
        if (n == 8) {
            bool won = !state.call.callPocketBlack || calledOk;
            (won ? frame.iWon : frame.iLost) = true;
            (won ? verdict.won : verdict.lost) = true;
        } else {
            count(frame, n, verdict);
        }
    } else {
        ownGroupPot(state, n, frame.ownSolids ? n < 8 : n > 8, calledOk, verdict);
    }
    return verdict;
}

ContactVerdict collided(RulesState& state, std::string_view selfTag, std::string_view otherTag,
                        const Seat& seat) {
    ContactVerdict verdict;
    if (!contains(selfTag, "Ball")) return verdict;
    ShotFacts& shot = state.shot;
    if (otherTag == kCushionTag && shot.firstBallTouched) shot.ballTouchedBand += 1;

    std::optional<int> other = ballNumberOf(otherTag);
    bool otherIsObjectBall = otherTag != kCueBallTag && other.has_value() && contains(otherTag, "Ball");
    if (selfTag == kCueBallTag && otherIsObjectBall && seat.shooter && !shot.firstBallTouched) {
        shot.firstBallTouched = true;
        verdict.firstContact = true;
        verdict.firstContactBall = *other;
        if (state.frame.playersHaveTypes) {
            verdict.judgedAgainstGroup = true;
            int n = *other;
            if (groupCleared(state.frame)) {
                if (n != 8) verdict.foul = Foul::FailedToHit8Ball;
            } else if (state.frame.ownSolids) {
                if (n >= 8) verdict.foul = Foul::FailedToHitSolid;
            } else if (n <= 8) {
                verdict.foul = Foul::FailedToHitStriped;
            }
            if (verdict.foul != Foul::None) {
                shot.wasFault = true;
                shot.foul = verdict.foul;
            }
        }
    }

    if (selfTag != kCueBallTag && otherTag == kCushionTag) {
        auto& list = shot.ballTouchBeforeStrike;
        if (std::find(list.begin(), list.end(), selfTag) == list.end()) {
            list.emplace_back(selfTag);
            verdict.cushionListed = true;
        }
    }
    return verdict;
}

ShotVerdict judgeShot(RulesState& state) {
    ShotVerdict verdict;
    FrameFacts& frame = state.frame;
    ShotFacts& shot = state.shot;
    if (frame.iWon && !shot.wasFault) {
        verdict.outcome = ShotOutcome::Won;
        verdict.foul = shot.foul;
        return verdict;
    }
    if (frame.iLost || frame.iWon) {
        verdict.outcome = ShotOutcome::Lost;
        verdict.foul = shot.foul;
        return verdict;
    }
    verdict.sendsVerdict = true;
    if (!frame.ballsStriked && !shot.validPot && shot.ballTouchBeforeStrike.size() <= 3) {
        verdict.outcome = ShotOutcome::InvalidBreak;
        shot.wasFault = true;
        shot.foul = Foul::InvalidStrike;
        shot.ballTouchBeforeStrike.clear();
        verdict.cueBallSpot = CueBallSpot::HeadSpot;
    } else {
        verdict.outcome = ShotOutcome::Judged;
        frame.ballsStriked = true;
        // Each later check applies only while the shot carries no text yet.
        if (!shot.firstBallTouched && shot.foul == Foul::None) {
            shot.wasFault = true;
            shot.foul = Foul::CueBallDidntStrike;
        }
        if (shot.firstBallTouched && shot.ballTouchedBand == 0 && shot.foul == Foul::None) {
            shot.wasFault = true;
            shot.foul = Foul::NoCushionContact;
        }
        if (!shot.validPot && shot.foul == Foul::None) shot.wasFault = true;
        if (shot.wasFault && shot.foul == Foul::PotedCueBall) verdict.cueBallSpot = CueBallSpot::CentreSpot;
    }
    verdict.turnPasses = shot.wasFault;
    verdict.foul = shot.foul;
    verdict.handArea = frame.ballsStriked ? HandArea::Anywhere : HandArea::BehindHeadString;
    return verdict;
}

ShotVerdict judgeRecordedShot(RulesState& state, std::span<const ShotEvent> events, const Seat& seat) {
    std::vector<std::string_view> dropped;  // object balls already in a pocket this shot
    for (const ShotEvent& e : events) {
        if (e.kind == ShotEvent::Kind::Collision) {
            collided(state, e.self, e.other, seat);
            continue;
        }
        if (!contains(e.other, "Pot")) continue;
        if (e.self != kCueBallTag) {
            if (std::find(dropped.begin(), dropped.end(), e.self) != dropped.end()) continue;
            dropped.push_back(e.self);
        }
        pocketed(state, e.self, e.other, seat);
    }
    return judgeShot(state);
}

bool aimTargetAllowed(const FrameFacts& frame, int number, bool shooter) {
    if (!frame.playersHaveTypes) return number != 8;
    if (number >= 1 && number <= 7) return shooter ? frame.ownSolids : !frame.ownSolids;
    if (number == 8) return groupCleared(frame);
    return shooter ? !frame.ownSolids : frame.ownSolids;
}

}  // namespace verdalis::rules
