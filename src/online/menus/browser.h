#pragma once
// The room browser's state that outlives its pages.

#include "core/common/types.h"

namespace online_menu {

/// The room browser's state the online page's rebuilds read.
struct BrowserState {
    s32 list_revision = -1;  ///< the list revision the browser page was built from
    s32 players = -2;        ///< the players count shown
};

/// The one state, made on first use.
inline BrowserState& browser_state() {
    static BrowserState state;
    return state;
}

}  // namespace online_menu
