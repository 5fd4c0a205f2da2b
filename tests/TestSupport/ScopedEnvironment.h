#pragma once

#include <QByteArray>

#include <map>
#include <optional>

namespace tarnwick::testing {

// Sets or clears environment variables for one scope and puts them back after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QByteArray& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace tarnwick::testing
