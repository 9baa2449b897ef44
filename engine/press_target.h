#pragma once
// Implemented by components a person presses to run one operation (buttons), so the driver can find a
// control by what it does or by the text it shows, and then press it where a person would.

#include <optional>
#include <string>

namespace verdalis {

class PressTarget {
public:
    virtual ~PressTarget() = default;
    // The name of the operation a press runs ("GuestLogin", "playOffline"); empty when none is bound.
    virtual const std::string& boundOperation() const = 0;
    // The text the control shows; empty when it shows none.
    virtual std::string shownLabel() const = 0;
    // Whether a press now would run the operation: shown on screen and taking presses.
    virtual bool acceptsPress() const = 0;
    // The argument the operation runs with, for controls that share one operation (the table buttons
    // carry their table's number); nothing for the others.
    virtual std::optional<long> pressArgument() const { return std::nullopt; }
};

}  // namespace verdalis
