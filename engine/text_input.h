#pragma once
// Implemented by components that take typed text (input fields), so the platform's text events and the
// driver's "type" command reach them the same way.

#include <string_view>

namespace verdalis {

class TextInputTarget {
public:
    virtual ~TextInputTarget() = default;
    // Replaces the field's text with `text`, as a person would by selecting all and typing.
    virtual void typeText(std::string_view text) = 0;
};

}  // namespace verdalis
