#pragma once

namespace tambrix {

// The one wait of a run, behind an interface so that tests need not wait.
class Pause {
public:
    Pause() = default;
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
    virtual ~Pause() = default;
    virtual void one_second();
};

}  // namespace tambrix
