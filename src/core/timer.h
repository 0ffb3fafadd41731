#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vesko {

// A timer an engine or a controller arms and disarms; its owner takes it from its Deps, so tests
// put one of their own behind it and move time by hand instead of sleeping.
class Timer
{
public:
    virtual ~Timer() = default;
    // Calls `fire` once `interval` has passed, and every `interval` after that when `repeat`.
    // A start replaces whatever was armed.
    virtual void start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// A timer over QTimer, firing on the thread that makes it.
std::unique_ptr<Timer> makeQtTimer();

} // namespace vesko
