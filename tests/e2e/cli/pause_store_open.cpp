// Loaded into orvanto-cli with LD_PRELOAD by the crash test: the program stops for good where LMDB
// opens the data file, which is after it has set up the store's lock table and before it has read
// the data file, and says so through the named pipe ORVANTO_PAUSE_SIGNAL (the program points its
// own standard error elsewhere). The test then kills it there.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = int (*)(const char *, int, ...);

OpenFunction next(const char *name)
{
    return reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
}

void pauseAtTheDataFile(const char *path, int flags)
{
    // LMDB creates the data file if need be; the store's own checks only read it.
    static bool paused = false;
    const std::size_t length = std::strlen(path);
    constexpr char kName[] = "/data.mdb";
    if (paused || !(flags & O_CREAT) || length < sizeof kName - 1
        || std::strcmp(path + length - (sizeof kName - 1), kName) != 0)
        return;
    paused = true;
    const char *signal = std::getenv("ORVANTO_PAUSE_SIGNAL");
    const int fd = signal ? next("open")(signal, O_WRONLY) : -1;
    if (fd < 0 || ::write(fd, "paused\n", 7) != 7)
        return;
    for (;;)
        ::pause();
}

int forward(const char *name, const char *path, int flags, mode_t mode)
{
    pauseAtTheDataFile(path, flags);
    return next(name)(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return forward("open", path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return forward("open64", path, flags, mode);
}
