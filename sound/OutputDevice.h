// The output device: which devices the sound system offers, which one the user chose (and on
// which loudspeaker channel the signal goes), where that choice is kept, and which device a play
// really uses. Front ends show it and pass the user's picks to it; none of them decides anything
// about devices itself.
//
// The choice is kept in a small text file of its own (kOutputDeviceFileName beside the
// settings file, whose fixed record never holds it):
//   line 1  the device's name as the sound system lists it; empty for the system's default
//   line 2  "left", "right" or "both" (the signal on one loudspeaker only, or on all as the
//           file has them); missing in a file of an earlier version, which means "both"
// No file means the default device, both channels; writing that choice removes the file. A
// file that cannot be read, or lines that do not parse, read as the default too (the file is
// left alone until the user chooses again).
//
// The fallback: a chosen device that the sound system does not list when a play opens the
// device (unplugged, its server gone) plays on the default device; the choice itself is kept,
// so the device is used again as soon as it is back, without a word from the user. InUse()
// tells which of the two the next play opens, so that a menu checks the truth.
//
// Playback is one per process (sound/PlaySound.h): every OutputDevice object applies
// its choice to that one player, so a process has one of them.
//
// A capture device, when one is needed, is a sibling with the same shape (Direction::Input for
// the list, a file of its own for the choice); ListDevices already serves both directions.
//
// Threading: an object is used on one thread; ListDevices and the player may be called from any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snd {

// The two kinds of device the sound system has.
enum class Direction { Output, Input };

// The devices of one direction, as the sound system lists them now, in its order; empty without
// a sound system. A device plugged in while the program runs is in the list once the system has
// announced it (a few milliseconds).
std::vector<std::string> ListDevices(Direction direction);

// Which loudspeaker channels carry the signal. Both plays the file as it is (a mono file on every
// loudspeaker); Left and Right open the device in stereo and leave the other side silent (a
// stereo file gives its own left or right channel, any other file its first channel).
enum class ChannelChoice { Both, Left, Right };

// The word for a channel choice in the choice file and on tess-cli's command line.
std::string_view ChannelWord(ChannelChoice channels);
std::optional<ChannelChoice> ChannelFromWord(std::string_view word);

// One user's choice: a device name (empty: the system's default) and the channels.
struct DeviceChoice {
    std::string device;
    ChannelChoice channels = ChannelChoice::Both;
    bool operator==(const DeviceChoice&) const = default;
};

inline constexpr const char* kOutputDeviceFileName = "OutputDevice.txt";

// The first maxLines lines of a choice file (each without its "\n" or "\r\n"), for this file and
// its siblings. Reads at most a few kilobytes, and only from a regular file: nullopt for a missing
// or unreadable file, a longer one (not ours), or a FIFO or a device in its place.
std::optional<std::vector<std::string>> ReadChoiceLines(const std::filesystem::path& file, std::size_t maxLines);

// The choice kept in `file` (see the format above). Reads at most a few kilobytes, and only from
// a regular file: a FIFO or a device in its place reads as no choice.
DeviceChoice ReadDeviceChoice(const std::filesystem::path& file);
// Writes the choice whole or not at all (sys::AtomicFile); the default choice removes the file.
// False with a reason in `error` when it cannot be kept (folder not writable; a device name with
// a line break, which the format cannot hold).
bool WriteDeviceChoice(const std::filesystem::path& file, const DeviceChoice& choice, std::string& error);

class OutputDevice {
public:
    // No stored choice: the default device on both channels, until Choose says otherwise.
    OutputDevice();
    // The choice kept in `choiceFile`, applied to the player at once; every change is written
    // back there.
    explicit OutputDevice(std::filesystem::path choiceFile);

    // The output devices as the sound system lists them now.
    std::vector<std::string> List() const;
    const DeviceChoice& Choice() const { return m_choice; }
    // The device the next play opens: the chosen one when the sound system lists it now, else
    // the default (empty).
    std::string InUse() const;

    // Take effect for the next start (a sound that plays stops); kept in the choice file when
    // there is one. False, with the reason in `error`, when the file cannot be written: the
    // choice holds for this run all the same.
    bool Choose(const std::string& device, std::string& error);
    bool ChooseChannels(ChannelChoice channels, std::string& error);

private:
    bool Apply(const DeviceChoice& choice, std::string& error);

    std::optional<std::filesystem::path> m_file;
    DeviceChoice m_choice;
};

} // namespace snd
