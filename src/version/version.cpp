/*
 * Builds the identity string, with a fallback revision when none is defined.
 */
#include "version/version.h"

#ifndef QK_REVISION
#define QK_REVISION "00000000"
#endif

std::string build_identity() { return std::string(program_version) + " " + build_date + " " + QK_REVISION; }
