// The board's models: the memory a model address names, and the cache of
// model vertices that the fighter looks and smooth motion read.

#include "core/board/kestrel.h"

kestrel_video::model_memory kestrel::model_memory_of(u32 b) const {
    return kestrel_video::model_memory_of(video3d, list_memory_of(current_list), b);
}

const std::vector<f32>& kestrel::model_points(const kestrel_video::model_memory& memory, u32 address) {
    return kestrel_video::model_points(video3d.models, memory, address);
}
