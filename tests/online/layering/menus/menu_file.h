// The online menus see both the client and the host: the check leaves them out.
#include "host/menu/game_menu.h"
#include "online/online.h"
