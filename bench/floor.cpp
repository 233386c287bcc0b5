// SPDX-License-Identifier: MIT
// The floor of a report: maps a report made beforehand and writes its bytes
// to standard output, which is what a program that had the report ready in
// memory would still spend (the start of a static process, the page faults
// of its bytes, the writes). bench/floor.py builds it with g++ -O2 -static
// into bench/build/ and times it against the programs on the same bytes,
// written to the same kind of file. Not part of the project's build.
//
//     floor FILE

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

void complain(const char* what) {
    const char* reason = std::strerror(errno);
    const char* parts[] = {"floor: ", what, ": ", reason, "\n"};
    for (const char* part : parts) {
        if (write(2, part, std::strlen(part)) < 0) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        static const char usage[] = "usage: floor FILE\n";
        if (write(2, usage, sizeof usage - 1) < 0) return 2;
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        complain(argv[1]);
        return 1;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return 0;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        complain(argv[1]);
        return 1;
    }
    madvise(map, size, MADV_SEQUENTIAL);
    const char* next = static_cast<const char*>(map);
    while (size > 0) {
        ssize_t written = write(1, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            complain("standard output");
            return 1;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}
