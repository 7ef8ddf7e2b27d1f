/*
 * Runs a tool as a child process with posix_spawnp, giving it /dev/null as input and catching its
 * standard output and error through two close-on-exec pipes. The argument and environment vectors
 * point into strings the function owns, and those strings must live until the spawn returns. On
 * request, the environment has its locale variables replaced by the C locale. After the spawn, the
 * parent closes its write ends, reads both pipes together, then reaps the child with waitpid. A
 * non-zero exit or a signal becomes an error that carries the trimmed standard error.
 */
#include "cups/cups_tool.h"

#include "common/quoted_input.h"
#include "cups/text.h"
#include "storage/unicode_text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vd::cups {

namespace {

// Turns an errno-style value into the system's message text.
std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

bool is_locale_variable(std::string_view entry)
{
    // Entries are NAME=value strings, so matching is by prefix. "LANG=" does not match
    // "LANGUAGE=...", which is why both are listed; "LC_" covers LC_ALL and every category.
    return entry.starts_with("LC_") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=");
}

// The process environment, with every locale variable replaced by the C locale when asked.
std::vector<std::string> child_environment(ToolLocale locale)
{
    std::vector<std::string> entries;
    // environ ends with a null pointer; the first check also covers an environ that is itself
    // null.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (locale == ToolLocale::C && is_locale_variable(*entry))
            continue;
        entries.emplace_back(*entry);
    }
    if (locale == ToolLocale::C) {
        // Added after the filter, so the child sees one setting of each. LC_ALL overrides every
        // category.
        entries.emplace_back("LC_ALL=C");
        entries.emplace_back("LANG=C");
    }
    return entries;
}

class Pipe {
public:
    ~Pipe()
    {
        close_read();
        close_write();
    }
    // O_CLOEXEC keeps both ends out of the child. The child gets the write ends only as the dup2
    // copies from the file actions, and dup2 clears the flag on those copies.
    bool open() { return ::pipe2(m_fds, O_CLOEXEC) == 0; }
    int read_end() const { return m_fds[0]; }
    int write_end() const { return m_fds[1]; }
    // Storing -1 after closing turns any later close, including the destructor's, into a no-op.
    void close_read()
    {
        if (m_fds[0] >= 0)
            ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    void close_write()
    {
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] { -1, -1 };
};

// Reads both pipes to their end, so a child that fills one of them never blocks.
void drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text)
{
    // Both read ends are polled together with no timeout. Reading only one pipe at a time could
    // stall while the child blocks writing to the other.
    std::array<pollfd, 2> fds { pollfd { out.read_end(), POLLIN, 0 }, pollfd { err.read_end(), POLLIN, 0 } };
    std::array<std::string*, 2> sinks { &out_text, &err_text };
    int open_count = 2;
    char buffer[8192];
    while (open_count > 0) {
        // Any poll failure other than EINTR ends the loop early and keeps whatever text was
        // gathered.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t const got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means end of file, which comes once every writer has closed; a read error is
            // treated the same way. A negative fd makes poll skip that entry, and the loop ends
            // when both entries are closed.
            if (got <= 0) {
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}

Result<std::string> run_cups_tool(std::string const& program, std::vector<std::string> const& arguments, ToolLocale locale)
{
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return make_error(program + " を実行できません: " + system_text(errno));

    // argv[0] is the program name itself. The char pointers point into argv_text and env_text, so
    // those vectors must not change until posix_spawnp returns.
    std::vector<std::string> argv_text { program };
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    auto env_text = child_environment(locale);
    std::vector<char*> envp;
    for (auto& text : env_text)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, a tool that reads input sees end of file at once instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and reports failure as its return value, not
    // through errno.
    int const spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return make_error(program + " を実行できません: " + system_text(spawned));

    // The parent's copies of the write ends must be closed first, or the reads would never see end
    // of file and drain would wait forever.
    out.close_write();
    err.close_write();
    std::string out_bytes;
    std::string err_bytes;
    drain(out, err, out_bytes, err_bytes);
    int status = 0;
    // Retries only when a signal interrupts the wait; any other failure is reported as a start
    // failure.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return make_error(program + " を実行できません: " + system_text(errno));
    }
    // Invalid UTF-8 is replaced rather than rejected, both in the error text and in the answered
    // output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return make_error(program + " が失敗しました: " + quoted_input(trim_white_space(storage::to_utf8_lossy(err_bytes))));
    return storage::to_utf8_lossy(out_bytes);
}

}
