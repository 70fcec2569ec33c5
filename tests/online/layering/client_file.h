// A client file that reaches up: the check must name it.
#include <string>
#include "online/online.h"
  #  include "host/menu/game_menu.h"
// #include "host/tr/lookup.h" is a comment, not an include: the line does not begin with '#'.
