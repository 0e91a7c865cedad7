// What the holder of a program folder's turn removes before it filters: the work a killed process
// of ours left behind, and nothing else.
//
// Temp/ may hold files that are not ours (a user's notes, a copied WAV) and may be a link to a
// user's folder or the system's temporary folder; Data/ likewise. So only names this program makes
// are removed, only when the process named in them is gone, and never through a link (see
// sys::RemoveOwnFiles):
//   Temp/Temp.<pid>.<cache name>              a band-filter job's work file
//   Temp/.Temp.<pid>.<...>.<pid>.<n>.tmp      that job's partial output (sys::AtomicFile)
//   Data/.<cache name>.<pid>.<n>.tmp          a cache write cut short (sys::AtomicFile)
//
// Threading: plain functions on their arguments; run by the turn's holder.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// How every band-filter work file's name begins; the process id and a "." follow.
inline constexpr const wchar_t* kWorkFilePrefix = L"Temp.";

// True when name (no folder) is a work file or a work file's partial output of a process that is
// gone.
bool IsStaleWorkName(std::string_view name);

// Removes the stale work of tempFolder and the cut-short cache writes of dataFolder (folders
// ending in '/'). Returns how many files went.
std::size_t RemoveStaleWork(const std::wstring& tempFolder, const std::wstring& dataFolder);

// Says once per process, on standard error, that the folder's lock file cannot be used, so
// generations in the folder are not serialised (a read-only folder, a lock file that is a folder).
void ReportUnusableLock(const std::wstring& lockPath);

} // namespace engine
