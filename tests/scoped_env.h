#pragma once
// An environment variable set or cleared for a test's scope.

#include <cstdlib>
#include <string>

/// Sets or clears an environment variable for the life of the object.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        set(name, value);
    }
    ~scoped_env() { set(m_name, m_had ? m_old.c_str() : nullptr); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        _putenv_s(name, value ? value : "");  // Windows cannot keep a defined empty variable
#else
        if (value) setenv(name, value, 1);
        else unsetenv(name);
#endif
    }

    const char* m_name;
    bool m_had = false;
    std::string m_old;
};
