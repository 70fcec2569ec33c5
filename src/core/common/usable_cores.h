#pragma once
// How many processors this process may run on. The hardware's count is not
// it: a container, `taskset` or a job object can hand a process fewer cores
// than the machine has, and threads sized by the machine then wait on each
// other for the cores they were given.

#include "core/common/types.h"

/// The processors the calling thread may run on (at least 1).
s32 usable_cores();
