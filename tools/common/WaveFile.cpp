/*
 * Turns the status codes of the wavio reader and writer into a bool plus a readable message for
 * the tools. The write function checks the rate and hands the samples over unchanged. Both read
 * functions go through one helper, whose pointer argument decides between loading samples and only
 * counting frames. Where a message gives a system reason, it comes from errno as the wavio call
 * left it.
 */
#include "tools/common/WaveFile.h"

#include "wavio/AnyWave.h"
#include "wavio/FloatWaveFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tools {

bool WriteMonoFloatWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                        const std::vector<float>& samples, std::string& error)
{
    // Tested before wavio is called, so a rate of 0 or above 2147483647 fails without touching the
    // disk. The message is the same as for TooLong.
    if (sampleRate == 0 || sampleRate > 0x7FFFFFFFU) {
        error = "sample rate or length outside what a WAV file can hold";
        return false;
    }
    switch (wavio::WriteMonoFloatWave(path.string(), sampleRate, samples.data(), samples.size())) {
    case wavio::FloatWaveResult::Ok:
        return true;
    case wavio::FloatWaveResult::TooLong:
        error = "sample rate or length outside what a WAV file can hold";
        return false;
    case wavio::FloatWaveResult::CannotCreate:
        // EEXIST gets its own wording because the name is taken by something other than a regular
        // file; other errno values go through strerror.
        error = errno == EEXIST ? path.string() + " exists and is not a regular file: not replaced"
                                : "cannot create a file beside " + path.string() + ": " + std::strerror(errno);
        return false;
    case wavio::FloatWaveResult::CannotWrite:
        break;
    }
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
}

namespace {

// A null infoFrames asks for the samples of channel 0; a non-null one skips them and receives the
// frame count, written only on success.
bool ReadWaveImpl(const std::filesystem::path& path, WaveData& wave, std::string& error, std::size_t* infoFrames)
{
    wave = WaveData{};
    wavio::AnyWave any;
    const wavio::AnyWaveStatus status = wavio::ReadAnyWave(path.string(), 0, infoFrames == nullptr, any);
    // Copied before the status is looked at, because the unsupported-format message quotes them,
    // for example "tag 1, 12 bits, 2 channels". After a failure wave therefore still holds
    // whatever header values were found.
    wave.sampleRate = any.sampleRate;
    wave.channels = any.channels;
    wave.bitsPerSample = any.bitsPerSample;
    wave.formatTag = any.formatTag;
    switch (status) {
    case wavio::AnyWaveStatus::Ok:
        if (infoFrames) *infoFrames = any.frames;
        wave.samples = std::move(any.samples);
        return true;
    case wavio::AnyWaveStatus::CannotOpen:
        error = errno == EINVAL ? path.string() + " is not a regular file"
                                : "cannot open " + path.string() + ": " + std::strerror(errno);
        break;
    case wavio::AnyWaveStatus::CannotSize:
        error = "cannot read the size of " + path.string();
        break;
    case wavio::AnyWaveStatus::NotWave:
        error = path.string() + " is not a RIFF WAVE file";
        break;
    case wavio::AnyWaveStatus::NoData:
        error = path.string() + " ends before its data chunk";
        break;
    case wavio::AnyWaveStatus::BadFormatChunk:
        error = path.string() + ": format chunk of impossible size";
        break;
    case wavio::AnyWaveStatus::ChunkPastEnd:
        error = path.string() + ": a chunk runs past the end of the file";
        break;
    case wavio::AnyWaveStatus::NoFormat:
        error = path.string() + ": no format chunk before the data";
        break;
    case wavio::AnyWaveStatus::Unsupported:
    case wavio::AnyWaveStatus::NoSuchChannel:
        error = path.string() + ": unsupported format (tag " + std::to_string(wave.formatTag) + ", " +
                std::to_string(wave.bitsPerSample) + " bits, " + std::to_string(wave.channels) + " channels)";
        break;
    case wavio::AnyWaveStatus::CannotRead:
        error = path.string() + ": the samples cannot be read";
        break;
    }
    // Every failing case breaks to here, so a failed read leaves no samples.
    wave.samples.clear();
    return false;
}

} // namespace

bool ReadWave(const std::filesystem::path& path, WaveData& wave, std::string& error)
{
    return ReadWaveImpl(path, wave, error, nullptr);
}

bool ReadWaveInfo(const std::filesystem::path& path, WaveData& wave, std::size_t& frames, std::string& error)
{
    // The helper leaves the count alone on failure, so zeroing it here gives callers 0 then.
    frames = 0;
    return ReadWaveImpl(path, wave, error, &frames);
}

} // namespace tools
