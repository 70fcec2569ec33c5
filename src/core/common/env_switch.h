#pragma once
// Diagnostic and model switches: environment variables that count
// as set when they exist, whatever their value (the empty one too).

#include <cstdlib>

#include "core/common/types.h"

/// Whether the environment variable is defined.
inline bool env_defined(const char* name) { return std::getenv(name) != nullptr; }

/// A switch looked up once, at its first use, and kept from then on.
class env_switch {
public:
    explicit env_switch(const char* name) : m_name(name) {}

    bool on() {
        if (m_state < 0) m_state = env_defined(m_name) ? 1 : 0;
        return m_state != 0;
    }

private:
    const char* m_name;
    s8 m_state = -1; // -1 not looked up yet, else 0 or 1
};
