// The program folder of a test: the folder of the running test executable, which is what the
// main window's engine takes as the program folder (from /proc/self/exe). Each test program is
// built into an output folder of its own, so the source noises, the settings file and the
// Data/Temp folders it makes there belong to it alone; ctest may run test programs in parallel.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

// The captions of the main window and the two job dialogs.
constexpr const wchar_t* kMainCaption = L"Tessivandrel";
constexpr const wchar_t* kFilterCaption = L"バンドフィルタ処理";
constexpr const wchar_t* kPlayCaption = L"再生中";

constexpr int kSourceRate = 44100;     // Hz; the lowest rate the program accepts
constexpr int kSourceFrames = 66150;   // 1.5 s: a band-filter job of 6 x rate taps stays short

std::filesystem::path Folder();
std::filesystem::path DataFolder();
std::filesystem::path TempFolder();
std::filesystem::path SettingsFile();

// Removes the settings file and the Data and Temp folders, and writes the three source noises
// (uniform white noise in [-0.5, 0.5), one fixed seed per source) when they are missing or were
// changed by a test.
void ResetProgramFolder();

// A mono float WAV file of the given samples, written with the engine's writer.
void WriteWave(const std::filesystem::path& path, const std::vector<float>& samples, int rate = kSourceRate);
// The samples of a mono float WAV file as the engine writes it (44-byte header); empty when the
// file is not one.
std::vector<float> ReadWave(const std::filesystem::path& path);
std::vector<float> Noise(std::size_t frames, unsigned seed, float amplitude = 0.5f);

// The file names in a folder, sorted; empty when it does not exist.
std::vector<std::string> Listing(const std::filesystem::path& folder);

// The files the playback dialog started, in order (PlayedSounds.cpp replaces PlaySoundW with a
// recorder in the test programs that link it).
std::vector<std::wstring>& PlayedSounds();

} // namespace apptest
