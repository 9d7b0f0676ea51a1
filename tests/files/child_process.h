// Child processes for the tests that need the host to be real: a saver killed
// at random moments, two savers at once, a running executable, an unprivileged
// user who may not write a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fkmenu::testing {

class ChildProcess {
public:
    // Runs `body` in a forked child, which ends with its result as exit code
    // (no destructors or test teardown run there).
    static ChildProcess Fork(const std::function<int()>& body);
    // Runs an executable; returns once it has started (its exec succeeded).
    static ChildProcess Exec(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // kills and reaps a child still running

    bool Running();
    void Kill();  // SIGKILL
    // The exit code, or 128 + signal number.
    int Wait();

private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    int pid_ = -1;
    int status_ = -1;
};

// Runs `body` in a forked child as the unprivileged user nobody and hands back
// what it returned (the file services' codes, for instance).
std::vector<uint16_t> RunAsNobody(const std::function<std::vector<uint16_t>()>& body);

// Makes a path belong to nobody.
void GiveToNobody(const std::filesystem::path& path);

// Why the two above cannot be done here (only root may act as another user, or
// give it files), empty when they can: a test that needs them skips with it.
std::string WhyNotAsNobody();

// Real sleep, for stress tests that kill at random moments.
void SleepMicroseconds(int microseconds);

}  // namespace fkmenu::testing
