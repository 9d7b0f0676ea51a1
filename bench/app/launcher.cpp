// Starts one program and writes to a file what the kernel accounts to that child
// alone: user and system processor time in microseconds, peak resident memory in
// kilobytes, the wait status, and the voluntary and involuntary context switches.
// Small and linked statically on purpose: the child is this process until its exec,
// so that part counts in the child's figures. Without a program the child ends where
// the exec would be: that part alone.
//
//   bench_launcher REPORT [PROGRAM [ARGUMENT...]]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const pid_t child = vfork();
    if (child == 0) {
        if (argc == 2) _exit(0);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0) return 2;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    const int report = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (report < 0) return 2;
    dprintf(report, "%ld %ld %ld %d %ld %ld\n",
            usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
            usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_maxrss, status,
            usage.ru_nvcsw, usage.ru_nivcsw);
    close(report);
    return 0;
}
