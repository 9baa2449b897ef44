#include "engine/render/fonts.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/log.h"
#include "engine/render/renderer.h"

namespace verdalis {
namespace {

struct FontState {
    bool initialised = false;
    bool warned = false;
    std::map<std::pair<int, bool>, TTF_Font*> open;
};

FontState& state() {
    static FontState s;
    return s;
}

std::string fontPath(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<std::filesystem::path> dirs;
    if (const char* env = std::getenv("VERDALIS_FONT_DIR")) dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts/truetype/dejavu");
    dirs.emplace_back("/usr/share/fonts/dejavu");
    for (const auto& d : dirs) {
        std::error_code ec;
        if (std::filesystem::exists(d / file, ec)) return (d / file).string();
    }
    return {};
}

}  // namespace

TTF_Font* Fonts::font(int pixelSize, bool bold) {
    FontState& s = state();
    pixelSize = std::clamp(pixelSize, 4, 512);
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = s.open.find(key); it != s.open.end()) return it->second;
    if (!s.initialised) {
        if (TTF_Init() != 0) {
            if (!s.warned) Log::error(std::string("fonts: TTF_Init failed: ") + TTF_GetError());
            s.warned = true;
            return nullptr;
        }
        s.initialised = true;
    }
    std::string path = fontPath(bold);
    TTF_Font* f = path.empty() ? nullptr : TTF_OpenFont(path.c_str(), pixelSize);
    if (!f) {
        if (!s.warned) Log::error("fonts: DejaVu Sans not found (install fonts-dejavu-core)");
        s.warned = true;
        return nullptr;
    }
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    s.open[key] = f;
    return f;
}

Bitmap Fonts::textMask(std::string_view text, int pixelSize, bool bold) {
    TTF_Font* f = font(pixelSize, bold);
    if (!f || text.empty()) return {};
    std::string s(text);
    return Bitmap::fromSurface(TTF_RenderUTF8_Blended(f, s.c_str(), SDL_Color{255, 255, 255, 255}));
}

void Fonts::measure(std::string_view text, int pixelSize, bool bold, int& width, int& height) {
    TTF_Font* f = font(pixelSize, bold);
    std::string s(text);
    if (!f || TTF_SizeUTF8(f, s.c_str(), &width, &height) != 0) {
        width = int(0.6f * pixelSize * float(utf8Length(text)));
        height = int(1.2f * pixelSize);
    }
}

void Fonts::shutdown() {
    FontState& s = state();
    for (auto& [key, f] : s.open) TTF_CloseFont(f);
    s.open.clear();
    if (s.initialised) TTF_Quit();
    s.initialised = false;
}

}  // namespace verdalis
