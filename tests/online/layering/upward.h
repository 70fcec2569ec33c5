// A client file that includes the online menus, which sit above it.
#include "online/menus/online_page.h"
