/* The start-up floor: the file work of a visit whose caller is not a player, done the
 * shortest way in plain C. It reads DOOR32.SYS, looks for the configuration file, checks the
 * inherited socket, reads PLAYER.DAT under a read lock and QUILBY.DAT under a write lock,
 * and "saves" both as the door does when nothing changed: the ledger is read again under
 * its lock and compared, the players' file is left alone. Exits with 10 like the door. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kPlayers = 200, kNameSize = 36, kPlayerFile = 57238, kLedger = 526, kDateAt = 400 };

static int lock(int fd, short type) {
  struct flock l;
  memset(&l, 0, sizeof l);
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &l);
}

static long read_locked(const char* path, int flags, short type, unsigned char* buf, long size) {
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || lock(fd, type) != 0) {
    close(fd);
    return -1;
  }
  long n = pread(fd, buf, (size_t)size, 0);
  close(fd);
  return n;
}

int main(void) {
  static unsigned char players[kPlayerFile];
  unsigned char ledger[kLedger], again[kLedger];
  char drop[4096];

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);

  struct stat st;
  if (stat("ZIVUDI.CFG", &st) == 0) return 1; /* the benchmark's game has none */
  int fd = open("DOOR32.SYS", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t size = read(fd, drop, sizeof drop - 1);
  close(fd);
  if (size <= 0) return 1;
  drop[size] = '\0';

  /* Line 2 is the socket, line 6 the caller's name. */
  char* lines[11] = {0};
  int count = 0;
  for (char* p = drop; count < 11 && *p;) {
    lines[count++] = p;
    char* end = strstr(p, "\r\n");
    if (!end) break;
    *end = '\0';
    p = end + 2;
  }
  if (count < 6) return 1;
  int sock = atoi(lines[1]);
  int type = 0;
  socklen_t len = sizeof type;
  if (fstat(sock, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    return 1;
  }

  if (read_locked("PLAYER.DAT", O_RDONLY, F_RDLCK, players, kPlayerFile) != kPlayerFile) return 11;
  if (read_locked("QUILBY.DAT", O_RDWR, F_WRLCK, ledger, kLedger) < 0) return 11;
  int users = players[7200] | players[7201] << 8;
  if (users > kPlayers) users = kPlayers;
  int found = -1;
  for (int i = 0; i < users && found < 0; ++i) {
    if (strncmp((const char*)players + i * kNameSize, lines[5], kNameSize) == 0) found = i;
  }
  if (found >= 0) return 1; /* the benchmark's caller is never a player */

  int date = ledger[kDateAt] | ledger[kDateAt + 1] << 8;
  if (date != local.tm_mday) return 1; /* the benchmark's ledger is today's */
  if (read_locked("QUILBY.DAT", O_RDWR, F_WRLCK, again, kLedger) < 0) return 11;
  /* Unchanged: nothing to write, as in the door. */
  if (memcmp(ledger, again, kLedger) != 0) return 1;
  return 10;
}
