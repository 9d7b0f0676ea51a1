// The floor of a start: a static process that writes the bytes of a file to its
// terminal in one write and ends, about the least that drawing a program's screen
// can cost.
//
//   bench_floor FILE
#include <fcntl.h>
#include <unistd.h>

namespace {
char bytes[1 << 16];
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    const ssize_t got = read(fd, bytes, sizeof bytes);
    close(fd);
    if (got < 0) return 2;
    for (ssize_t done = 0; done < got;) {
        const ssize_t written = write(STDOUT_FILENO, bytes + done, static_cast<size_t>(got - done));
        if (written <= 0) return 1;
        done += written;
    }
    return 0;
}
