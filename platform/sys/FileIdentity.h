// Which file a path names, told by the file system rather than by the path's text: "out/a.wav",
// "./out/../out/a.wav", a link to it and a second hard link are one file, and two folders of
// one name made in the same second are two. For every front end that must not write an output
// over an input, a recording or another output, nor copy a folder into itself.
//
// Paths are file-system paths (bytes, UTF-8 as a rule). Threading: any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sys {

// True when a and b name one file: both exist and are the same file (device and inode, links
// followed); or one or both do not exist yet and both are the same name in the same folder (the
// folders compared by identity where they exist, by their normalised absolute paths where not),
// so that writing one would write the other.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` is `folder` or lies anywhere inside it: the path with its links resolved, and
// each of its folders up to the root compared with `folder` by identity. False when `folder`
// does not exist.
bool IsWithinFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Makes a folder no one else has: `parent`/`name` (the parent and its missing parents made
// first), or `name`-2, `name`-3 ... when that exists already. Each try is one mkdir(2), which
// fails when the name exists, so two processes or threads asking at once get two folders. The
// folder made, or nullopt (errno set) when none could be.
std::optional<std::filesystem::path> CreateFreshFolder(const std::filesystem::path& parent, const std::string& name);

} // namespace sys
