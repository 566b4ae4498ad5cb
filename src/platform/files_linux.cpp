#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace pixmoor::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error a close may carry (e.g. a deferred write failure).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<Bytes> read_whole_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(last_os_error_text());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(last_os_error_text());
    Bytes bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        // Read straight into the reserved space when there is room, else through the chunk.
        const std::size_t room = bytes.capacity() - bytes.size();
        if (room > 0) {
            const std::size_t old = bytes.size();
            bytes.resize(old + room);
            const ssize_t n = ::read(file.get(), bytes.data() + old, room);
            if (n < 0) {
                const int error = errno;
                bytes.resize(old);
                if (error == EINTR) continue;
                return fail(os_error_text(error));
            }
            bytes.resize(old + static_cast<std::size_t>(n));
            if (n == 0) break;
            continue;
        }
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

Result<void> write_file_atomically(const std::string& path, const Bytes& bytes) {
    static std::atomic<unsigned> counter{0};
    const auto parent = path_parent(path);
    const auto name = path_file_name(path);
    const std::string folder = parent ? std::string(*parent) : std::string();
    const std::string base = name ? std::string(*name) : std::string("output");

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path_join(folder, fmt::format(".{}.{}-{}.part", base, ::getpid(), counter++));
        // Mode 0666 lets the umask decide, as for any file the user creates.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // Report the target's own failure where the folder refuses new files.
        return fail(last_os_error_text());
    }
    FileDescriptor file(fd);
    auto written = write_all(file.get(), bytes.data(), bytes.size());
    if (written && file.close() != 0) written = fail(last_os_error_text());
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(last_os_error_text());
    if (!written) ::unlink(temp.c_str());
    return written;
}

Result<void> create_folders(const std::string& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        if (const auto parent = path_parent(path); parent && !parent->empty() && *parent != path) {
            if (auto made = create_folders(std::string(*parent)); !made) return made;
            if (::mkdir(path.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error_text(error));
}

}  // namespace pixmoor::platform
