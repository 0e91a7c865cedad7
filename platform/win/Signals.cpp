/*
 * Turns SIGTERM, SIGINT and SIGHUP into window messages through a pipe: the handler writes the
 * signal's number, and a watcher thread reads it and posts it as wParam. Starting makes the pipe
 * and the thread before it installs the handler, and stopping goes the other way round. One pipe
 * and one thread serve the whole process, so a new start first stops the watch before it.
 */
#include "platform/win/Signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::thread g_watcher;

extern "C" void OnTerminationSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe means a close is already on its way; dropping this one loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool PostTerminationSignals(HWND hWnd, UINT msg)
{
    StopPostingTerminationSignals();
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return false;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    const int readEnd = g_pipe[0];
    g_watcher = std::thread([readEnd, hWnd, msg] {
        unsigned char byte = 0;
        // A zero byte is Stop's: the end of the watch.
        while (::read(readEnd, &byte, 1) == 1 && byte != 0)
            PostMessageW(hWnd, msg, byte, 0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    return true;
}

void StopPostingTerminationSignals()
{
    if (!g_watcher.joinable())
        return;
    // The default action comes back first, so that new signals no longer write to a pipe that is
    // about to be closed.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    const unsigned char stop = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &stop, 1);
    g_watcher.join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace plat
