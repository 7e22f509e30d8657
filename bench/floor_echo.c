/* The echo floor: waits in poll for a byte on the descriptor it is given and writes it
 * back, until the other side goes away. */
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int fd = argc > 1 ? atoi(argv[1]) : 0;
  char buffer[512];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) return 1;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    if (write(fd, buffer, (size_t)n) != n) return 1;
  }
}
