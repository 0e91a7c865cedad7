// rt_in_room: runs a command with a private sound server whose input "room" hears the server's own
// output through a synthetic room, for pictures and tables of a measurement whose truth is known.
//
//     rt_in_room COMMAND [ARGS...]
//
// The room is the README's: T falling from 1.6 s at 125 Hz to 0.8 s at 4 kHz, a background of
// white noise at -75 dBFS. Before the command runs, the room's true T20 and T30 per octave band
// (from the room's construction, not from any analysis) go to standard error. Exits with the
// command's status.
#include "testsupport/RoomSource.h"

#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rt_in_room COMMAND [ARGS...]\n");
        return 2;
    }
    constexpr int kRate = 48000;
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double hz) { return 1.6 * std::pow(0.5, std::log2(std::clamp(hz, 125.0, 4000.0) / 125.0) / 5.0); };
    room.lengthSeconds = 3.0;
    for (double hz : {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0})
        std::fprintf(stderr, "rt_in_room: %6.0f Hz: true T20 %.3f s, T30 %.3f s\n", hz,
                     testsupport::TrueDecayTime(room, hz, 1, -5, -25), testsupport::TrueDecayTime(room, hz, 1, -5, -35));

    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "rt_in_room: no sound server: %s\n", server.Error().c_str());
        return 1;
    }
    if (!testsupport::AddRoomSource(server, "room", room, std::pow(10.0, -75.0 / 20.0))) {
        std::fprintf(stderr, "rt_in_room: the room's input could not be added\n");
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
