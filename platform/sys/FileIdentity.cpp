#include "platform/sys/FileIdentity.h"

#include <cerrno>
#include <sys/stat.h>

namespace sys {

namespace {

namespace fs = std::filesystem;

// How many "-2", "-3" ... a fresh folder tries before it gives up (a folder of thousands of
// measurements of one second is not a use, but a loop without end would be a fault).
constexpr int kMaxFreshFolderTries = 10000;

std::optional<struct stat> Identity(const fs::path& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool SameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

fs::path Normal(const fs::path& p)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

// The folder a (normalised) path's last name is in, and that name.
fs::path FolderOf(const fs::path& normal)
{
    const fs::path parent = normal.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

bool SameFile(const fs::path& a, const fs::path& b)
{
    const auto ia = Identity(a), ib = Identity(b);
    if (ia && ib) return SameIdentity(*ia, *ib);
    // A name to be made: the same entry of the same folder. "x/." and "x/.." are normalised
    // away first, so that the last name is a real one.
    const fs::path na = Normal(a), nb = Normal(b);
    if (na == nb) return true;
    if (na.filename() != nb.filename()) return false;
    const auto fa = Identity(FolderOf(na)), fb = Identity(FolderOf(nb));
    return fa && fb && SameIdentity(*fa, *fb);
}

bool IsWithinFolder(const fs::path& path, const fs::path& folder)
{
    const auto target = Identity(folder);
    if (!target) return false;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(Normal(path), ec);
    if (ec) p = Normal(path);
    while (true) {
        if (const auto here = Identity(p); here && SameIdentity(*here, *target)) return true;
        const fs::path up = p.parent_path();
        if (up.empty() || up == p) return false;
        p = up;
    }
}

std::optional<fs::path> CreateFreshFolder(const fs::path& parent, const std::string& name)
{
    std::error_code ec;
    if (!parent.empty()) fs::create_directories(parent, ec);
    for (int i = 1; i <= kMaxFreshFolderTries; ++i) {
        const fs::path candidate = parent / (i == 1 ? name : name + "-" + std::to_string(i));
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace sys
