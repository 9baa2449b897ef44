#include "services/identity/email_pattern.h"

#include <string>

namespace verdalis::services {

namespace {

bool lowerOrDigit(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool word(unsigned char c) { return lowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool localSymbol(unsigned char c) {
    return std::string_view("-!#$%&'*+/=?^`{}|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool bracketedQuad(std::string_view d) {
    if (d.size() < 9 || d.front() != '[' || d.back() != ']') return false;
    std::string_view inner = d.substr(1, d.size() - 2);
    int groups = 0;
    while (true) {
        std::size_t n = 0;
        while (n < inner.size() && digit(static_cast<unsigned char>(inner[n]))) ++n;
        if (n < 1 || n > 3) return false;
        ++groups;
        inner.remove_prefix(n);
        if (groups == 4) return inner.empty();
        if (inner.empty() || inner.front() != '.') return false;
        inner.remove_prefix(1);
    }
}

bool dottedDomain(std::string_view d) {
    auto lastDot = d.rfind('.');
    if (lastDot == std::string_view::npos) return false;
    std::string_view last = d.substr(lastDot + 1);
    if (last.size() < 2 || last.size() > 24) return false;
    if (!lowerOrDigit(static_cast<unsigned char>(last.front())) ||
        !lowerOrDigit(static_cast<unsigned char>(last.back()))) {
        return false;
    }
    for (unsigned char c : last) {
        if (!lowerOrDigit(c) && c != '-') return false;
    }
    std::string_view labels = d.substr(0, lastDot + 1);  // each label followed by its dot
    while (!labels.empty()) {
        auto dot = labels.find('.');
        std::string_view label = labels.substr(0, dot);
        if (label.empty() || !lowerOrDigit(static_cast<unsigned char>(label.front()))) return false;
        for (unsigned char c : label) {
            if (!word(c) && c != '-') return false;
        }
        labels.remove_prefix(dot + 1);
    }
    return true;
}

bool domainMatches(std::string_view d) {
    if (!d.empty() && d.front() == '[') return bracketedQuad(d);
    return dottedDomain(d);
}

}  // namespace

bool matchesEmailPattern(std::string_view a) {
    if (a.find('\n') != std::string_view::npos) return false;
    if (!a.empty() && a.front() == '"') {
        // A quoted local part: the first closing quote (unescaped, after at least one character) followed by
        // '@' whose remainder is a valid domain.
        for (std::size_t i = 2; i + 1 < a.size(); ++i) {
            if (a[i] == '"' && a[i + 1] == '@' && a[i - 1] != '\\' && domainMatches(a.substr(i + 2)))
                return true;
        }
        return false;
    }
    auto at = a.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view local = a.substr(0, at);
    if (!lowerOrDigit(static_cast<unsigned char>(local.front())) ||
        !lowerOrDigit(static_cast<unsigned char>(local.back()))) {
        return false;
    }
    for (std::size_t i = 1; i < local.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(local[i]);
        if (c == '.') {
            if (i + 1 < local.size() && local[i + 1] == '.') return false;
            continue;
        }
        if (!word(c) && !localSymbol(c)) return false;
    }
    return domainMatches(a.substr(at + 1));
}

}  // namespace verdalis::services
