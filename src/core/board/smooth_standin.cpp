// Stand-in for smooth motion's scroll hook, until smooth motion lands: it
// only counts the writes.

#include "core/board/kestrel.h"

void kestrel::on_scroll_write(u32 address) {
    static_cast<void>(address);
    ++scroll_writes;
}
