#pragma once

namespace testutil {

// Puts a process-wide setting (a service address, a time-out table) back as it was at the end of
// the scope, so a test that points it at its own fake leaves the next test the defaults.
template <typename T>
class Restore
{
public:
    explicit Restore(T &setting) : m_setting(setting), m_saved(setting) {}
    ~Restore() { m_setting = m_saved; }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    T &m_setting;
    T m_saved;
};

} // namespace testutil
