#pragma once
// Stand-in for the fighter looks' named list: no look name is known yet.
// TODO: fighter looks: whether a name is a key of kestrel::look_list.

#include <string>

class kestrel;

inline bool look_named(kestrel&, const std::string&) { return false; }
