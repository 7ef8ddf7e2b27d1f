/*
 * Writes a downloaded package into a fresh private temporary folder, runs it as a child process
 * given the application's path, waits for it, and turns its exit into a Status. PrivateFile owns
 * the folder and file and removes both when run_installer returns, whether or not the run
 * succeeded. SpawnActions closes every descriptor above standard error in spawned children, both
 * for the installer and for relaunch. relaunch starts a new instance and ends this process without
 * running any more of its code.
 */
#include "updates/installer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that children inherit this process's environment.
extern char** environ;

namespace vd::updates {

static std::string system_text(int error) { return std::generic_category().message(error); }

Result<std::filesystem::path> current_executable()
{
    std::error_code error;
    // This is Linux's link to the running executable. When it cannot be read, the error_code's
    // message goes into the failure.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error("実行ファイルの場所が分かりません: " + error.message());
    return path;
}

namespace {

// The private folder and the installer inside it, removed when the run is over.
class PrivateFile {
public:
    // The file is unlinked first because rmdir only removes an empty folder. An empty member means
    // that step never succeeded, so a failed mkdtemp leaves nothing to remove.
    ~PrivateFile()
    {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }

    Status write(std::span<std::uint8_t const> bytes)
    {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        // Falls back to /tmp when no usable temporary directory is reported.
        if (error)
            base = "/tmp";
        auto pattern = (base / "vantrel-draw-update-XXXXXX").string();
        // mkdtemp creates the folder exclusively with mode 0700.
        if (!::mkdtemp(pattern.data()))
            return make_error("インストーラーを書き出せませんでした: " + system_text(errno));
        m_folder = pattern;
        auto file = (std::filesystem::path(m_folder) / "installer").string();
        // O_EXCL and O_NOFOLLOW refuse an existing file or symlink at that name, and O_CLOEXEC
        // keeps this descriptor out of the spawned installer.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return make_error("インストーラーを書き出せませんでした: " + system_text(errno));
        // Recorded right after creation, so any later failure still makes the destructor remove
        // the partial file.
        m_file = file;
        // errno is read when fail is called, before close can change it.
        auto fail = [fd](int error) -> Status {
            ::close(fd);
            return make_error("インストーラーを書き出せませんでした: " + system_text(error));
        };
        std::size_t written = 0;
        // Loops over short writes and retries writes interrupted by a signal. An empty package
        // produces an empty executable file.
        while (written < bytes.size()) {
            auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            written += static_cast<std::size_t>(n);
        }
        // Executable by its owner only, and only once it is complete.
        if (::fchmod(fd, 0700) != 0)
            return fail(errno);
        // Write errors may show up only at close, so its failure is reported too.
        if (::close(fd) != 0)
            return make_error("インストーラーを書き出せませんでした: " + system_text(errno));
        return ok_status();
    }

    std::string const& path() const { return m_file; }

private:
    std::string m_folder;
    std::string m_file;
};

// Children get only the standard streams: an inherited listening socket (the agent bridge's
// port) would outlive this process and keep the relaunched program from binding it.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions()
    {
        posix_spawn_file_actions_init(&actions);
        // closefrom_np is a glibc extension that closes every descriptor from 3 upward in the
        // child.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}

Status run_installer(std::span<std::uint8_t const> package, std::filesystem::path const& application)
{
    PrivateFile file;
    if (auto written = file.write(package); !written)
        return written;

    SpawnActions spawn;
    // Standard input is reopened on /dev/null, so the installer cannot read this program's input.
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = file.path();
    std::string argument = application.string();
    // The arguments are mutable copies because posix_spawn takes non-const char pointers.
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t child = 0;
    if (int error = ::posix_spawn(&child, program.c_str(), &spawn.actions, nullptr, argv, environ); error != 0)
        return make_error("インストーラーを起動できませんでした: " + system_text(error));

    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives up without the
    // child's status.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return make_error("インストーラーの終了を待てませんでした: " + system_text(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ok_status();
    // A nonzero exit code and a terminating signal each produce their own message.
    if (WIFEXITED(status))
        return make_error("インストーラーが終了コード " + std::to_string(WEXITSTATUS(status)) + " で終わりました");
    return make_error("インストーラーがシグナル " + std::to_string(WTERMSIG(status)) + " で終わりました");
}

Status relaunch(std::filesystem::path const& executable)
{
    std::string program = executable.string();
    char* argv[] = { program.data(), nullptr };
    SpawnActions spawn;
    pid_t child = 0;
    if (int error = ::posix_spawn(&child, program.c_str(), &spawn.actions, nullptr, argv, environ); error != 0)
        return make_error("再起動できませんでした: " + system_text(error));
    // Pending saves were flushed before the install; nothing else of this process must run on.
    std::fflush(nullptr);
    ::_exit(0);
}

}
