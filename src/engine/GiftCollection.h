#pragma once

#include <optional>
#include <string>

namespace mossbell {

class TGameAction;

// A modal notice the window shows (with the question icon and one button "是").
struct RMessageBox {
    std::string szCaption;
    std::string szText;
};

// The batch-gift button. Collection is refused while the bag cleaning keeps pickaxe packs, since gifts could
// then find the bag full and be lost: the notice to show is returned and nothing is sent. Otherwise the
// collection starts (or, without a session, nothing happens) and there is nothing to show.
std::optional<RMessageBox> BtnGetGiftsClick(bool bCleanBagNoKuangOption, TGameAction& Engine);

}  // namespace mossbell
