// Sets (or removes) an environment variable for the life of the object, then restores it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vexa_test {

class CEnvOverride {
public:
    // nullptr removes the variable.
    CEnvOverride(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    CEnvOverride(const char* name, const std::string& value) : CEnvOverride(name, value.c_str()) {}
    ~CEnvOverride()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CEnvOverride(const CEnvOverride&) = delete;
    CEnvOverride& operator=(const CEnvOverride&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace vexa_test
