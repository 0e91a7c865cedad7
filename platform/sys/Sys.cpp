#include "platform/sys/Sys.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sys {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalarValue(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One conversion with a private iconv descriptor: no process-wide locale is involved, and a
// descriptor per call keeps the function safe from any thread (opening one costs a few
// microseconds, nothing next to the file operation a path is converted for).
bool Convert(const char* to, const char* from, std::string_view text, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    result.resize(text.size() * 2 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = result.data() + done;
        size_t outLeft = result.size() - done;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        done = result.size() - outLeft;
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            result.resize(result.size() * 2);
            continue;
        }
        ok = false; // EILSEQ (no form in the target) or EINVAL (truncated input)
        break;
    }
    // Without //TRANSLIT glibc refuses (EILSEQ) what the target lacks instead of substituting,
    // which is what gives a path with such a character the empty result.
    iconv_close(cd);
    if (!ok)
        return false;
    result.resize(done);
    out = std::move(result);
    return true;
}

bool StatPath(const std::wstring& path, struct stat& st)
{
    return ::stat(WideToUtf8(path).c_str(), &st) == 0;
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    return EscapeInvalidUtf8(bytes) == bytes;
}

std::string EscapeInvalidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        // Utf8ToWide decides what is valid (overlong forms and surrogates included): a sequence
        // is kept when it converts to one character that converts back to the same bytes.
        if (len > 0 && i + len <= bytes.size()) {
            const std::string_view sequence = bytes.substr(i, len);
            const std::wstring wide = Utf8ToWide(sequence);
            if (wide.size() == 1 && WideToUtf8(wide) == sequence) {
                out.append(sequence);
                i += len;
                continue;
            }
        }
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[b0 >> 4];
        out += kHex[b0 & 0xF];
        ++i;
    }
    return out;
}

std::wstring ProgramPath(std::string* unusable)
{
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            if (!IsValidUtf8(buf)) {
                if (unusable != nullptr)
                    *unusable = EscapeInvalidUtf8(buf);
                return {};
            }
            return Utf8ToWide(buf);
        }
        if (buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc)));
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
        int got = 1;
        if (len > 0) {
            while (got < len && i + got < n
                   && (static_cast<unsigned char>(text[i + got]) & 0xC0) == 0x80) {
                c = (c << 6) | (static_cast<unsigned char>(text[i + got]) & 0x3F);
                ++got;
            }
        }
        if (len == 0 || got < len || c < min || !IsScalarValue(c)) {
            // One replacement per maximal bad sequence, then resynchronise after it.
            out += static_cast<wchar_t>(kReplacement);
            i += got;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

bool WideToCp932(std::wstring_view text, std::string& out)
{
    for (wchar_t wc : text) {
        if (!IsScalarValue(static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc)))) {
            out.clear();
            return false; // WideToUtf8 would hide it behind U+FFFD
        }
    }
    const std::string utf8 = WideToUtf8(text);
    if (!Convert("CP932", "UTF-8", utf8, out))
        return false;
    // iconv maps some characters onto others ("¥" onto the backslash, U+301C onto U+FF5E, "¢"
    // onto U+FFE0 ...): such a form would open a different file, or none, in the library, so only
    // a form that reads back as exactly the same text is handed out.
    std::string back;
    if (!Convert("UTF-8", "CP932", out, back) || back != utf8) {
        out.clear();
        return false;
    }
    return true;
}

bool Cp932ToUtf8(std::string_view text, std::string& out)
{
    return Convert("UTF-8", "CP932", text, out);
}

std::FILE* OpenFileForReading(const std::string& path)
{
    // O_NONBLOCK only for the open: on a FIFO it returns at once instead of waiting for a
    // writer, and the type check below refuses it before any read could wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    auto refuse = [fd](int e) -> std::FILE* {
        ::close(fd);
        errno = e;
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refuse(errno);
    if (!S_ISREG(st.st_mode))
        return refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(errno);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        return refuse(errno);
    return file;
}

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out)
{
    out.clear();
    std::FILE* file = OpenFileForReading(path);
    if (file == nullptr)
        return false;
    std::string bytes;
    char buffer[4096];
    bool ok = true;
    int e = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            ok = false;
            e = EFBIG;
            break;
        }
    }
    if (ok && std::ferror(file)) {
        ok = false;
        e = EIO;
    }
    std::fclose(file);
    if (!ok) {
        errno = e;
        return false;
    }
    out = std::move(bytes);
    return true;
}

namespace {

// "r" and "rb" read; "r+" and every "w"/"a" mode write and are left to fopen (writes of files
// another part reads go through AtomicFile anyway).
bool IsReadOnlyMode(const char* mode)
{
    return mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
}

} // namespace

std::FILE* OpenFile(const std::wstring& path, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    if (IsReadOnlyMode(mode))
        return OpenFileForReading(WideToUtf8(path));
    return std::fopen(WideToUtf8(path).c_str(), mode);
}

std::FILE* OpenFileCp932(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    std::string utf8;
    if (!Cp932ToUtf8(path, utf8))
        return nullptr;
    if (IsReadOnlyMode(mode))
        return OpenFileForReading(utf8);
    return std::fopen(utf8.c_str(), mode);
}

std::wstring UserDataFolder(std::wstring_view name, std::string* unusable)
{
    auto refuse = [unusable](std::string_view bytes) {
        if (unusable != nullptr)
            *unusable = EscapeInvalidUtf8(bytes);
        return std::wstring();
    };
    std::wstring base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        if (!IsValidUtf8(xdg))
            return refuse(xdg);
        base = Utf8ToWide(xdg);
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
            home = h;
        } else {
            struct passwd pw {};
            struct passwd* found = nullptr;
            std::string buf(16384, '\0');
            if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr
                && found->pw_dir != nullptr && found->pw_dir[0] == '/')
                home = found->pw_dir;
        }
        if (home.empty())
            return {};
        if (!IsValidUtf8(home))
            return refuse(home);
        base = Utf8ToWide(home) + L"/.local/share";
    }
    // Every trailing separator goes, the root's own too: "/" gives "/name/", never "//name/".
    while (!base.empty() && base.back() == L'/')
        base.pop_back();
    return base + L"/" + std::wstring(name) + L"/";
}

bool IsWritableFolder(const std::wstring& path)
{
    return IsDirectory(path) && ::faccessat(AT_FDCWD, WideToUtf8(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateFolders(const std::wstring& path)
{
    const std::string utf8 = WideToUtf8(path);
    for (std::size_t i = 1; i <= utf8.size(); ++i) {
        if (i < utf8.size() && utf8[i] != '/')
            continue;
        const std::string part = utf8.substr(0, i);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsDirectory(path);
}

bool IsExistingFile(const std::wstring& path)
{
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st {};
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

std::wstring SiblingProgramPath(std::wstring_view name)
{
    std::wstring path = ProgramPath();
    const std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    path.erase(slash + 1);
    return path.append(name);
}

bool StartProgram(const std::wstring& path, const std::vector<std::wstring>& arguments)
{
    // Everything the children need is made before fork: after it, only calls that are safe in
    // a copy of a threaded process.
    std::vector<std::string> args{WideToUtf8(path)};
    for (const std::wstring& a : arguments)
        args.push_back(WideToUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The grandchild reports a failed exec through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = e;
        return false;
    }
    if (child == 0) {
        // The intermediate child ends at once, so the program is adopted by init.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(argv[0], argv.data());
            const int e = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t n;
    while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = EAGAIN;
        return false;
    }
    if (n == sizeof execError) {
        errno = execError;
        return false;
    }
    return true;
}

unsigned long ProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

bool IsProcessRunning(unsigned long pid)
{
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX))
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::size_t RemoveOwnFiles(const std::wstring& folder, bool (*isOurs)(std::string_view name))
{
    if (isOurs == nullptr)
        return 0;
    std::string path = WideToUtf8(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // O_NOFOLLOW on the folder itself: a Temp/ or Data/ that is a link is left alone. Every
    // name is then looked at and removed relative to this descriptor, so a folder swapped for a
    // link meanwhile cannot redirect the removal.
    const int dirFd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !isOurs(name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir); // closes dirFd too
    return removed;
}

bool ParseLeadingNumber(std::string_view text, unsigned long& value, std::size_t& digits)
{
    value = 0;
    digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        const unsigned long d = static_cast<unsigned long>(text[digits] - '0');
        if (value > (ULONG_MAX - d) / 10)
            return false;
        value = value * 10 + d;
        ++digits;
    }
    return digits > 0;
}

bool IsDirectory(const std::wstring& path)
{
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::wstring& path)
{
    return ::mkdir(WideToUtf8(path).c_str(), 0777) == 0;
}

bool DeleteFile(const std::wstring& path)
{
    const std::string utf8 = WideToUtf8(path);
    struct stat st {};
    if (::lstat(utf8.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(utf8.c_str()) == 0;
}

bool RenameFile(const std::wstring& from, const std::wstring& to)
{
    return std::rename(WideToUtf8(from).c_str(), WideToUtf8(to).c_str()) == 0;
}

bool StartDetachedThread(void (*fn)(void*), void* arg)
{
    if (fn == nullptr)
        return false;
    try {
        std::thread(fn, arg).detach();
        return true;
    } catch (...) {
        return false; // std::system_error when the system has no thread left to give
    }
}

} // namespace sys
