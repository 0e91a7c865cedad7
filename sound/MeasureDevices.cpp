#include "sound/MeasureDevices.h"

#include "platform/sys/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace snd {

MeasureDevices ReadMeasureDevices(const std::filesystem::path& file)
{
    const std::optional<std::vector<std::string>> lines = ReadChoiceLines(file, 4);
    if (!lines || lines->size() != 4)
        return {};
    const std::optional<ChannelChoice> side = ChannelFromWord((*lines)[1]);
    const std::string& channelText = (*lines)[3];
    int channel = -1;
    const auto [end, ec] = std::from_chars(channelText.data(), channelText.data() + channelText.size(), channel);
    if (!side || ec != std::errc{} || end != channelText.data() + channelText.size() || channel < 0 ||
        channel > kMaxInputChannel)
        return {}; // not a file this program wrote
    return {(*lines)[0], *side, (*lines)[2], channel};
}

bool WriteMeasureDevices(const std::filesystem::path& file, const MeasureDevices& devices, std::string& error)
{
    if ((devices.outputDevice + devices.inputDevice).find_first_of("\r\n") != std::string::npos) {
        error = "a device name with a line break cannot be kept";
        return false;
    }
    if (devices.inputChannel < 0 || devices.inputChannel > kMaxInputChannel) {
        error = "no such input channel";
        return false;
    }
    const std::string text = devices.outputDevice + "\n" + std::string(ChannelWord(devices.outputChannels)) + "\n" +
                             devices.inputDevice + "\n" + std::to_string(devices.inputChannel) + "\n";
    if (!sys::WriteWholeFile(file.string(), text)) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace snd
