#pragma once
// The clock of a certificate exam's countdown: seconds since an arbitrary fixed point that
// never jumps with the wall clock. Tests put a clock of their own in its place.
#include <chrono>

class ExamClock {
public:
    virtual ~ExamClock() = default;
    virtual double uptime() const = 0;
};

class SteadyExamClock final : public ExamClock {
public:
    double uptime() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};
