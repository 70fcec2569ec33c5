// Gathering the room's link again while the membership lasts.

#include "online/room2.h"

// TODO: rooms: regathering the room's link.
void Online::room2_regather() {}
