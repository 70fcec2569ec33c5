// Stand-in for the start of watching: it makes no session.
// TODO: spectating replaces this.

#include "online/online.h"

bool Online::watch_begin(const OnlineSettings&, const std::string&, tr::line&) { return false; }
