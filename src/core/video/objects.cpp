// Model objects (display-list commands 1 and 0x41).

#include "core/video/display_list.h"

namespace kestrel_video {

// TODO: object building: transform, light, clip and make the model's quads.
void build_object(display_state& state, const list_memory& mem, u32 a, u32 b, u32 c, f32& depth) {
    static_cast<void>(state);
    static_cast<void>(mem);
    static_cast<void>(a);
    static_cast<void>(b);
    static_cast<void>(c);
    static_cast<void>(depth);
}

} // namespace kestrel_video
