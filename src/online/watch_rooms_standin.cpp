// Stand-ins for the starts of watching and rooms: they make no session.
// TODO: spectating and rooms replace these.

#include "online/online.h"

bool Online::watch_begin(const OnlineSettings&, const std::string&, tr::line&) { return false; }

bool Online::room2_create(const OnlineSettings&, tr::line&) { return false; }

bool Online::room2_enter(const OnlineSettings&, const std::string&, int, tr::line&) { return false; }

bool Online::room2_leave(bool) { return false; }
