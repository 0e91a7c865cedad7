// CMain: the noise engine. It holds the user's selections (persisted in the 96-byte settings file
// "Tessivandrel.dat" in the program folder), the program, Data and Temp folders, and the mono sample
// buffer with its rate; it checks the source noises, names the cached noise files, derives the
// band-pass cut-offs and turns a filtered result into the 0 dB file and the level files.
//
// The record holds the values as the window gives them; GetSelection and GetPlayPlan read them
// into the engine's types (Selection.h holds the band rules and the cache names, PlayPlan.h the
// schedule), and everything below derives from those.
//
// Folder paths end in '/' and are joined to file names by plain concatenation.
//
// Threading: UI thread only. Message boxes are modal and run the UI thread's message loop.
#pragma once

#include "program/engine/PlayPlan.h"
#include "program/engine/Selection.h"
#include "platform/afx/Archive.h"
#include "platform/afx/CString.h"
#include "platform/win/WinApi.h"

#include <cstddef>
#include <string>
#include <vector>

class CMain {
public:
    CMain();
    virtual ~CMain();
    CMain(const CMain&) = delete;
    CMain& operator=(const CMain&) = delete;

    // Stores or loads the settings record, by ar's mode. Every read, write or format error is
    // reported here with the message "エラー発生" and swallowed: no exception leaves. A wrong tag or
    // format number changes no field; a file that ends early leaves the fields read before its
    // end changed and the rest as they were.
    virtual void Serialize(CArchive& ar);

    // The program folder, where the source noises, the settings file and Data/ and Temp/ live,
    // for the program file programFile (a full path), with its trailing '/'. It is the program
    // file's own folder when the user may write there (a build tree, a prefix of the user's
    // own) and no "shared-install" file beside the program marks it a system-wide install;
    // otherwise the user's data folder $XDG_DATA_HOME/tessivandrel/ (by default
    // ~/.local/share/tessivandrel/), created when missing. Every front end takes its folder from
    // here.
    static std::wstring ProgramFolderFor(const std::wstring& programFile);

    // Fills the three folders from ProgramFolderFor(the running program) and creates Data/ and
    // Temp/ when they are missing (a failure is shown and start-up goes on).
    void PrepareFolders();
    // As PrepareFolders, for the program file programFile (a full path). Lets tests use a
    // folder of their own.
    void PrepareFoldersFor(const std::wstring& programFile);

    // Tests Pink.wav, White.wav and Other.wav in the program folder (all three, each failure shown
    // in that order) and that their rates are equal; TRUE sets m_dSampleRate to that rate.
    BOOL CheckSourceFiles();
    // One source: mono 32-bit float, at least 44100 Hz, at least one second. *pdRate receives the
    // file's rate (in Hz) once the file could be read, even when it is refused afterwards.
    static BOOL CheckSourceWave(const CString& strPath, double* pdRate);

    // The record's selection and play plan in the engine's types.
    engine::Selection GetSelection() const;
    engine::PlayPlan GetPlayPlan() const;

    // First and last selected band index (9 and 9 for All Pass; 0 for an index not found) and
    // their band exponents (index - 5), which are left unchanged for All Pass.
    void GetBandRange(int& nFirst, int& nLast, int& nFirstExp, int& nLastExp) const;
    // The cache name (no folder) for m_nSource, m_nBand and m_nLevelDb. Always TRUE.
    BOOL MakeFileName(CString& strName) const;
    // The cache name for m_nSource and m_nBand at nLevelDb (0 names the 0 dB file). Always TRUE.
    BOOL MakeFileName(CString& strName, int nLevelDb) const;

    // Loads a mono 32-bit float WAV file into m_vSamples, divided by its largest magnitude, and
    // sets m_dSampleRate to its rate. Shows its own message on failure; m_vSamples is then empty
    // and m_dSampleRate unchanged. A file without samples, with only zero samples or with a
    // non-finite sample cannot be normalised and is refused.
    BOOL LoadWave(const CString& strPath);
    // As LoadWave, but the message is stored in strMessage instead of shown (the road shows it
    // once the folder's turn is given up).
    BOOL LoadWave(const CString& strPath, CString& strMessage);
    // Scales m_vSamples in place by 10^(nLevelDb/20) (not at all for 0 dB) and writes them with
    // WriteFloatWave at m_dSampleRate truncated to an integer. Shows no message.
    BOOL WriteLeveledWave(const CString& strPath, int nLevelDb);
    // Writes a mono 32-bit IEEE float WAV file (44-byte header, then the samples). The file is
    // written under a temporary name in the same folder and renamed into place when complete, so
    // on FALSE no file of that name was created or replaced. nSampleCount must be 1 to
    // (2^32 - 36) / 4.
    static BOOL WriteFloatWave(const CString& strPath, int nSampleRate, std::size_t nSampleCount,
                               const float* pSamples);

    // Band-pass cut-offs in Hz of the record's band selection (BandSelection::LowHz, HighHz).
    void GetCutoffFrequencies(double& dLow, double& dHigh) const;

    int m_nFileVersion;
    int m_nSource;        // 0 Pink, 1 White, anything else Other
    int m_nBand[engine::kBandFlagCount]; // 0 selected, anything else not (BandSelection::FromFlags)
    int m_nPlayMode;      // 0 continuous, 1 burst, 2 (or other) timed
    int m_nBurstOnSec;    // seconds
    int m_nBurstOffSec;   // seconds
    int m_nLevelDb;       // dB relative to a full-scale peak, 0 .. -60 in steps of 2
    int m_nPlayMinutes;   // minutes
    CString m_strAppFolder;
    CString m_strDataFolder;
    CString m_strTempFolder;
    std::vector<float> m_vSamples;
    double m_dSampleRate; // Hz
};

// The source noise's name for a source selection: "Pink", "White", or "Other" for any other
// value. The source file is that name with ".wav" in the program folder, and cache names start
// with it.
const wchar_t* SourceName(int nSource);

// Converts a wide path to a newly allocated, zero-terminated code page 932 string for the
// libraries; the caller frees *ppszMultiByte with delete[]. A character that code page 932 lacks
// gives the empty string (still TRUE: the library then fails to open it). FALSE, with
// *ppszMultiByte null, only when the buffer cannot be allocated. The process's locale is not
// touched.
BOOL ToMultiByte(const CString& strPath, char** ppszMultiByte);
