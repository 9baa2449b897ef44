#include "scenes/menu_links.h"

namespace verdalis {

MenuLinks& menuLinks() {
    // Made on first use and never destroyed: the links outlive every scene.
    static MenuLinks* links = new MenuLinks();
    return *links;
}

}  // namespace verdalis
