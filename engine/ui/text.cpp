#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

namespace verdalis {

std::vector<std::string> Text::breakLines(Renderer& renderer, const std::string& text, const TextStyle& style,
                                          float widthPixels, bool wrap) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!wrap || renderer.measureText(para, style).x <= widthPixels) {
            lines.push_back(para);
        } else {
            std::string line;
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t sp = para.find(' ', i);
                std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
                std::string candidate = line.empty() ? word : line + " " + word;
                if (!line.empty() && renderer.measureText(candidate, style).x > widthPixels) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                if (sp == std::string::npos) break;
                i = sp + 1;
            }
            lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

void Text::drawUi(UiDrawContext& context) {
    if (text.empty()) return;
    Color base = color * stateTint;
    Color c = base.withAlpha(base.a * context.layout.opacity);
    if (c.a <= 0) return;
    const Rect& r = context.layout.rect;
    float scale = context.layout.scaleY;
    TextStyle style{std::max(4.0f, fontSize * scale), bold};
    std::vector<std::string> lines = breakLines(context.renderer, text, style, r.w, wrap);
    float lineHeight = context.renderer.measureText("Ág", style).y * lineSpacing;
    if (bestFit) {
        float minPx = std::max(4.0f, minFontSize * scale);
        while (style.pixelSize > minPx) {
            float widest = 0;
            for (const auto& l : lines) widest = std::max(widest, context.renderer.measureText(l, style).x);
            if (widest <= r.w && lineHeight * float(lines.size()) <= r.h) break;
            style.pixelSize = std::max(minPx, style.pixelSize * 0.9f);
            lines = breakLines(context.renderer, text, style, r.w, wrap);
            lineHeight = context.renderer.measureText("Ág", style).y * lineSpacing;
        }
    }
    float total = lineHeight * float(lines.size());
    float y = vAlign == VAlign::Top      ? r.y
              : vAlign == VAlign::Bottom ? r.y + r.h - total
                                         : r.y + (r.h - total) * 0.5f;
    for (const auto& line : lines) {
        float w = context.renderer.measureText(line, style).x;
        float x = hAlign == HAlign::Left    ? r.x
                  : hAlign == HAlign::Right ? r.x + r.w - w
                                            : r.x + (r.w - w) * 0.5f;
        if (shadow.a > 0) {
            float off = std::max(1.0f, style.pixelSize * 0.06f);
            context.renderer.drawText(line, style, {x + off, y + off},
                                      shadow.withAlpha(shadow.a * context.layout.opacity));
        }
        context.renderer.drawText(line, style, {x, y}, c);
        y += lineHeight;
    }
}

}  // namespace verdalis
