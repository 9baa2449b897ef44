#include "scenes/menu_layout.h"

#include "engine/render/pictures/catalog.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_factory.h"
#include "scenes/screen_style.h"
#include "scenes/start_screens.h"

namespace verdalis {
namespace {

using namespace screens;

// Places from the screen's top-left and top-right corners, so the header's two ends follow the width.
ui::Place fromTopLeft(float x, float y, Vec2 size) { return {{x, y}, size, {0, 0}, {0, 0}}; }
ui::Place fromTopRight(float x, float y, Vec2 size) { return {{-x, y}, size, {1, 0}, {1, 0}}; }

constexpr float kMargin = 20, kAvatar = 84, kRim = 4, kGap = 14;
constexpr Vec2 kSignOutSize{190, 60}, kOfflineSize{260, 60};

}  // namespace

MenuLayout buildMenuLayout() {
    MenuLayout out;
    GameObject& canvas = ui::canvas("MenuCanvas");
    out.menuCanvas.reset(&canvas);
    backdrop(canvas);

    // The bar runs past both edges of any screen, so a wider window never shows its end.
    Image& bar = ui::image(canvas, "HeaderBar", {{0, 0}, {8000, kMenuHeaderHeight}, {0.5f, 0}, {0.5f, 0}},
                           pictures::white(), Color(0.01f, 0.07f, 0.04f, 0.82f));
    bar.rect()->raycastTarget = false;
    ui::image(canvas, "HeaderEdge", {{0, kMenuHeaderHeight}, {8000, 3}, {0.5f, 0}, {0.5f, 0}},
              pictures::white(), palette::kGold.withAlpha(0.8f))
        .rect()
        ->raycastTarget = false;

    float top = (kMenuHeaderHeight - kAvatar) * 0.5f;
    Image& rim = ui::image(canvas, "AvatarRim",
                           fromTopLeft(kMargin - kRim, top - kRim, {kAvatar + 2 * kRim, kAvatar + 2 * kRim}),
                           roundBadge({kAvatar + 2 * kRim, kAvatar + 2 * kRim}), palette::kGold);
    rim.rect()->raycastTarget = false;
    Image& avatar = ui::image(canvas, "playerAvatar", fromTopLeft(kMargin, top, {kAvatar, kAvatar}),
                              pictures::avatarPlaceholder());
    avatar.preserveAspect = true;
    out.playerAvatar.reset(&avatar);

    float infoX = kMargin + kAvatar + 16;
    Text& name = ui::text(canvas, "playerName", fromTopLeft(infoX, 14, {330, 42}), "", 30, Color::white());
    name.bold = true;
    name.bestFit = true;
    name.wrap = false;
    name.hAlign = HAlign::Left;
    name.shadow = Color(0, 0, 0, 0.5f);
    out.playerName.reset(&name);

    Image& pill = ui::image(canvas, "CoinsPill", fromTopLeft(infoX, 60, {210, 40}),
                            roundedBox(0.5f, {210, 40}), Color(0, 0, 0, 0.45f));
    pill.rect()->raycastTarget = false;
    ui::image(pill.gameObject(), "CoinIcon", {{4, 0}, {34, 34}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
        .rect()
        ->raycastTarget = false;
    Text& coins = ui::text(pill.gameObject(), "coinsTextMenu", {{46, 0}, {154, 36}, {0, 0.5f}, {0, 0.5f}},
                           "0", 26, palette::kGold);
    coins.bold = true;
    coins.bestFit = true;
    coins.wrap = false;
    coins.hAlign = HAlign::Left;
    out.coinsTextMenu.reset(&coins);

    float buttonTop = (kMenuHeaderHeight - kSignOutSize.y) * 0.5f;
    bindOperation(ui::button(canvas, "SignOutButton", fromTopRight(kMargin, buttonTop, kSignOutSize),
                             "Cerrar sesión", Color::hex(0x546e7a), Color::white(), 22),
                  "switchUser", out.buttons);
    bindOperation(ui::button(canvas, kOfflinePlayButton,
                             fromTopRight(kMargin + kSignOutSize.x + kGap, buttonTop, kOfflineSize),
                             "Jugar sin conexión", palette::kPrimary, Color::white(), 24),
                  kOfflinePlayOperation, out.buttons);

    Text& notice =
        screens::notice(canvas, "menuNotice", {{0, kMenuHeaderHeight + 14}, {900, 34}, {0.5f, 0}, {0.5f, 0}},
                        Color::hex(0xffe082));
    notice.shadow = Color(0, 0, 0, 0.6f);
    out.menuNotice.reset(&notice);

    // Below the header and the notice: the place of the tables and shops.
    GameObject& body =
        ui::group(canvas, "MenuBody",
                  {{0, kMenuHeaderHeight + 60},
                   {Canvas::sizeInUnits().x, Canvas::kReferenceHeight - kMenuHeaderHeight - 60},
                   {0.5f, 0},
                   {0.5f, 0}});
    out.menuBody.reset(&body);
    return out;
}

}  // namespace verdalis
