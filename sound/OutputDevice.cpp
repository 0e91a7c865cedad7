#include "sound/OutputDevice.h"

#include "sound/Player.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace snd {

namespace {

// The choice file holds a device name and a word: a few hundred bytes. Anything longer is not
// ours (a link to a device or a log, say) and reads as no choice.
constexpr std::size_t kChoiceFileCap = 4096;

} // namespace

std::vector<std::string> ListDevices(Direction direction)
{
    return detail::Devices(direction);
}

std::string_view ChannelWord(ChannelChoice channels)
{
    switch (channels) {
    case ChannelChoice::Left: return "left";
    case ChannelChoice::Right: return "right";
    case ChannelChoice::Both: break;
    }
    return "both";
}

std::optional<ChannelChoice> ChannelFromWord(std::string_view word)
{
    for (ChannelChoice c : {ChannelChoice::Both, ChannelChoice::Left, ChannelChoice::Right})
        if (word == ChannelWord(c))
            return c;
    return std::nullopt;
}

std::optional<std::vector<std::string>> ReadChoiceLines(const std::filesystem::path& file, std::size_t maxLines)
{
    // Read without blocking and only when a regular file (sys::ReadSmallFile): a FIFO or a link
    // to a device in its place must not hang the program.
    std::string text;
    if (!sys::ReadSmallFile(file.string(), kChoiceFileCap, text))
        return std::nullopt;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && lines.size() < maxLines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

DeviceChoice ReadDeviceChoice(const std::filesystem::path& file)
{
    const std::optional<std::vector<std::string>> read = ReadChoiceLines(file, 3);
    if (!read)
        return {};
    const std::vector<std::string>& lines = *read;
    DeviceChoice choice;
    if (!lines.empty())
        choice.device = lines[0];
    if (lines.size() >= 2 && !lines[1].empty()) {
        const std::optional<ChannelChoice> channels = ChannelFromWord(lines[1]);
        if (!channels)
            return {}; // not a file this program wrote
        choice.channels = *channels;
    }
    return choice;
}

bool WriteDeviceChoice(const std::filesystem::path& file, const DeviceChoice& choice, std::string& error)
{
    if (choice == DeviceChoice{}) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec)
            error = file.string() + ": " + ec.message();
        return !ec;
    }
    if (choice.device.find_first_of("\r\n") != std::string::npos) {
        error = "a device name with a line break cannot be kept";
        return false;
    }
    // An old file of one line still reads the same: the channel line comes second.
    const std::string text = choice.device + "\n" + std::string(ChannelWord(choice.channels)) + "\n";
    if (!sys::WriteWholeFile(file.string(), text)) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

OutputDevice::OutputDevice()
{
    detail::SetChoice(m_choice);
}

OutputDevice::OutputDevice(std::filesystem::path choiceFile)
    : m_file(std::move(choiceFile)), m_choice(ReadDeviceChoice(*m_file))
{
    detail::SetChoice(m_choice);
}

std::vector<std::string> OutputDevice::List() const
{
    return ListDevices(Direction::Output);
}

std::string OutputDevice::InUse() const
{
    return detail::DeviceInUse();
}

bool OutputDevice::Choose(const std::string& device, std::string& error)
{
    DeviceChoice next = m_choice;
    next.device = device;
    return Apply(next, error);
}

bool OutputDevice::ChooseChannels(ChannelChoice channels, std::string& error)
{
    DeviceChoice next = m_choice;
    next.channels = channels;
    return Apply(next, error);
}

bool OutputDevice::Apply(const DeviceChoice& choice, std::string& error)
{
    m_choice = choice;
    detail::SetChoice(m_choice);
    return !m_file || WriteDeviceChoice(*m_file, m_choice, error);
}

} // namespace snd
