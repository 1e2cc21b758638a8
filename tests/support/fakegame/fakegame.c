/* Stand-in game for the launch tests.
 *
 * Started as <dir>/<name>, it writes two files next to itself, each written to a temporary
 * name and renamed into place so a reader never sees half of one:
 *   <name>.env   its whole environment, entries separated by NUL bytes;
 *   <name>.info  "pid=<pid>\nsid=<session id>\nppid=<parent pid>\nargc=<argc>\n".
 * It then waits until <name>.quit exists or SIGTERM arrives, and exits with status 0. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern char **environ;
static volatile sig_atomic_t stopRequested = 0;

static void onTerm(int signal)
{
    (void)signal;
    stopRequested = 1;
}

static int writeAtomically(const char *path, const char *data, size_t length)
{
    char temporary[PATH_MAX + 8];
    snprintf(temporary, sizeof temporary, "%s.tmp", path);
    FILE *file = fopen(temporary, "wb");
    if (!file)
        return -1;
    if (fwrite(data, 1, length, file) != length || fflush(file) != 0) {
        fclose(file);
        return -1;
    }
    fclose(file);
    return rename(temporary, path);
}

int main(int argc, char **argv)
{
    (void)argv;
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 16);
    if (length <= 0)
        return 2;
    self[length] = '\0';

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onTerm;
    sigaction(SIGTERM, &action, NULL);

    size_t total = 0;
    for (char **entry = environ; *entry; ++entry)
        total += strlen(*entry) + 1;
    char *block = malloc(total + 1);
    if (!block)
        return 2;
    size_t offset = 0;
    for (char **entry = environ; *entry; ++entry) {
        size_t size = strlen(*entry) + 1;
        memcpy(block + offset, *entry, size);
        offset += size;
    }

    char path[PATH_MAX + 16];
    snprintf(path, sizeof path, "%s.env", self);
    if (writeAtomically(path, block, total) != 0)
        return 3;
    free(block);

    char info[256];
    int infoLength = snprintf(info, sizeof info, "pid=%ld\nsid=%ld\nppid=%ld\nargc=%d\n",
        (long)getpid(), (long)getsid(0), (long)getppid(), argc);
    snprintf(path, sizeof path, "%s.info", self);
    if (writeAtomically(path, info, (size_t)infoLength) != 0)
        return 3;

    char quit[PATH_MAX + 16];
    snprintf(quit, sizeof quit, "%s.quit", self);
    struct timespec pause = {0, 20 * 1000 * 1000};
    while (!stopRequested && access(quit, F_OK) != 0)
        nanosleep(&pause, NULL);
    return 0;
}
