/*
 * Drives CUPS print queues through the lpstat, lpoptions, lp and cancel tools and parses their
 * text output. Before anything is rendered, a job is checked: the printer must be listed, each
 * requested option and choice must appear in its lpoptions output, copies must be at least one,
 * and page ranges must fit the spec's page count. The rendered PDF is then written into a per-user
 * folder that is opened and checked once, handed to lp by path, and deleted as soon as lp returns.
 * The job id is picked out of lp's output. Job listing, cancelling and the printer list read
 * lpstat output; the printer list runs its tools in the C locale so their English words can be
 * parsed.
 */
#include "cups/printing.h"

#include "common/quoted_input.h"
#include "cups/cups_tool.h"
#include "cups/text.h"
#include "pdf/render_pdf.h"
#include "storage/unicode_text.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd::cups {

namespace fs = std::filesystem;

namespace {

// The most completed jobs list_print_jobs appends after the unfinished ones.
constexpr std::size_t kFinishedJobsShown = 5;

std::string join(std::vector<std::string> const& parts, std::string const& separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// An unsigned 32-bit decimal number with an optional leading "+", as the page-range syntax takes it.
std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    // "+3" reads as 3; a bare "+" or empty text is refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit total never exceeds ten times the 32-bit maximum
        // plus nine and cannot wrap. For example, "4294967296" fails at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> read_u32(Json const& value)
{
    // Floating-point numbers are refused as the wrong type, even whole ones such as 2.0.
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // A negative signed value is refused first, because reading it as uint64 would wrap it to
        // a huge number that would hit the range error with the wrong meaning.
        bool const negative = value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
        if (negative || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return make_error("invalid value: " + describe_json(value) + ", expected u32");
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    return make_error(wrong_json_type(value, "u32"));
}

}

// --- Settings record ---------------------------------------------------------------------------

Result<PrintSettings> read_print_settings(Json const& value)
{
    // The keys are in field order. The first two are required. The array form gives the same
    // fields by position and takes 2 to 5 elements.
    static constexpr std::array<char const*, 5> keys = { "printer", "copies", "options", "pageRanges", "fitToPage" };
    constexpr std::size_t required = 2;
    // A null pointer marks an optional field that is absent. The two required pointers are always
    // set once the shape checks pass.
    std::array<Json const*, keys.size()> fields {};
    if (value.is_object()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = value.find(keys[i]);
            if (it != value.end())
                fields[i] = &*it;
            else if (i < required)
                return make_error(std::string("missing field `") + keys[i] + "`");
        }
    } else if (value.is_array()) {
        if (value.size() < required || value.size() > keys.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected struct PrintSettings with 5 elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            fields[i] = &value[i];
    } else {
        return make_error(wrong_json_type(value, "struct PrintSettings"));
    }

    PrintSettings settings;
    if (!fields[0]->is_string())
        return make_error(wrong_json_type(*fields[0], "a string"));
    settings.printer = fields[0]->get<std::string>();
    auto copies = read_u32(*fields[1]);
    if (!copies)
        return copies.take_error();
    settings.copies = *copies;
    // An absent options field leaves the map empty. A null options field is refused, unlike
    // pageRanges.
    if (fields[2]) {
        if (!fields[2]->is_object())
            return make_error(wrong_json_type(*fields[2], "a map"));
        for (auto const& [key, choice] : fields[2]->items()) {
            if (!choice.is_string())
                return make_error(wrong_json_type(choice, "a string"));
            settings.options[key] = choice.get<std::string>();
        }
    }
    // pageRanges may be absent or null; both mean the whole document.
    if (fields[3] && !fields[3]->is_null()) {
        if (!fields[3]->is_string())
            return make_error(wrong_json_type(*fields[3], "a string"));
        settings.page_ranges = fields[3]->get<std::string>();
    }
    // An absent fitToPage keeps the default of true.
    if (fields[4]) {
        if (!fields[4]->is_boolean())
            return make_error(wrong_json_type(*fields[4], "a boolean"));
        settings.fit_to_page = fields[4]->get<bool>();
    }
    return settings;
}

// Normalizes either form into an object with all five keys and the defaults filled in. For
// example, ["Office", 2] becomes printer "Office", copies 2, empty options, pageRanges null and
// fitToPage true.
Result<Json> decode_print_settings_argument(Json const& value)
{
    auto settings = read_print_settings(value);
    if (!settings)
        return settings.take_error();
    Json options = Json::object();
    for (auto const& [key, choice] : settings->options)
        options[key] = choice;
    Json object = Json::object();
    object["printer"] = settings->printer;
    object["copies"] = settings->copies;
    object["options"] = std::move(options);
    object["pageRanges"] = settings->page_ranges ? Json(*settings->page_ranges) : Json(nullptr);
    object["fitToPage"] = settings->fit_to_page;
    return object;
}

// --- Printers and options ----------------------------------------------------------------------

std::optional<PrinterOption> parse_lpoptions_line(std::string_view line)
{
    // Splits at the first colon only. For example, "PageSize/Media Size: Letter *A4" gives key
    // PageSize, label "Media Size", choices Letter and A4, and default A4. Without a slash, the
    // label is the key.
    auto const colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto const head = line.substr(0, colon);
    auto const tail = line.substr(colon + 1);
    PrinterOption option;
    auto const slash = head.find('/');
    if (slash == std::string_view::npos) {
        option.key = trim_white_space(head);
        option.label = option.key;
    } else {
        option.key = trim_white_space(head.substr(0, slash));
        option.label = trim_white_space(head.substr(slash + 1));
    }
    for (auto& word : split_words(tail)) {
        // The starred word is the current default. The star is removed before the word is stored,
        // so choices hold plain names.
        if (word.front() == '*') {
            word.erase(0, 1);
            option.default_choice = word;
        }
        option.choices.push_back(std::move(word));
    }
    return option;
}

std::vector<std::string> printer_names()
{
    // Runs in the user's locale. Any failure gives an empty list, so check_printer_exists then
    // reports that no printer is available.
    auto output = run_cups_tool("lpstat", { "-e" });
    std::vector<std::string> names;
    if (!output)
        return names;
    for (auto const& line : split_lines(*output)) {
        auto name = trim_white_space(line);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

Status check_printer_exists(std::string const& printer)
{
    auto names = printer_names();
    for (auto const& name : names)
        if (name == printer)
            return ok_status();
    // The error lists every name lpstat gave, or a marker for none.
    return make_error("プリンター \"" + quoted_input(printer) + "\" が見つかりません（使えるプリンター: " + (names.empty() ? std::string("(なし)") : join(names, ", ")) + "）");
}

Result<std::vector<PrinterOption>> printer_options(std::string const& printer)
{
    // Runs in the C locale, as the tools whose output is parsed do.
    auto output = run_cups_tool("lpoptions", { "-p", printer, "-l" }, ToolLocale::C);
    if (!output)
        return output.take_error();
    std::vector<PrinterOption> options;
    for (auto const& line : split_lines(*output))
        if (auto option = parse_lpoptions_line(line))
            options.push_back(std::move(*option));
    return options;
}

Status check_print_options(std::map<std::string, std::string> const& options, std::vector<PrinterOption> const& offered)
{
    // Each requested key is looked up by exact match among the offered keys. The first unknown key
    // or unoffered choice stops the check, with an error that lists the keys or choices available.
    for (auto const& [key, choice] : options) {
        PrinterOption const* match = nullptr;
        for (auto const& option : offered)
            if (option.key == key) {
                match = &option;
                break;
            }
        if (!match) {
            std::vector<std::string> keys;
            for (auto const& option : offered)
                keys.push_back(option.key);
            return make_error("このプリンターに設定 \"" + quoted_input(key) + "\" はありません（選べる設定: " + join(keys, ", ") + "）");
        }
        bool offered_choice = false;
        for (auto const& candidate : match->choices)
            offered_choice = offered_choice || candidate == choice;
        if (!offered_choice)
            return make_error(quoted_input(key) + "（" + match->label + "）に \"" + quoted_input(choice) + "\" は選べません（選べる値: " + join(match->choices, ", ") + "）");
    }
    return ok_status();
}

// --- Page ranges and job ids -------------------------------------------------------------------

Result<std::uint64_t> parse_page_ranges(std::string const& text, std::uint64_t pages)
{
    // Walks the comma-separated parts and sums their sizes. For example, "1-2,4" with 5 pages
    // gives 2 + 1 = 3. An empty part, such as in "1,,2", fails to parse.
    std::uint64_t selected = 0;
    std::string_view rest = text;
    for (;;) {
        auto const comma = rest.find(',');
        auto const part = rest.substr(0, comma);
        auto const trimmed = trim_white_space(part);
        auto const dash = trimmed.find('-');
        auto const first = parse_u32(trim_white_space(std::string_view(trimmed).substr(0, dash)));
        // A part without a dash is a single page, so last equals first.
        auto const last = dash == std::string::npos ? first : parse_u32(trim_white_space(std::string_view(trimmed).substr(dash + 1)));
        if (!first || !last)
            return make_error("ページの範囲 \"" + quoted_input(text) + "\" が読めません（例: \"1-2,4\"）");
        // Refuses page 0, reversed spans such as "3-2", and any page past the count. The error
        // quotes only the offending part.
        if (!(1 <= *first && *first <= *last && *last <= pages))
            return make_error("ページの範囲 \"" + quoted_input(part) + "\" が正しくありません（1〜" + std::to_string(pages) + " ページ）");
        // Widened to 64 bits before subtracting. Because first is at most last, each part adds at
        // least one page.
        selected += static_cast<std::uint64_t>(*last) - *first + 1;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return selected;
}

std::optional<std::string> parse_lp_job_id(std::string_view output, std::string const& printer)
{
    for (auto const& word : split_words(output, U"(（）")) {
        // A word matches when it is the printer name, a dash and at least one more character, and
        // every character after the dash is a digit. For printer "Office", "Office-12" matches,
        // while "Office-" and "Office-1a" do not.
        if (word.size() <= printer.size() + 1 || word.compare(0, printer.size(), printer) != 0 || word[printer.size()] != '-')
            continue;
        bool digits = true;
        for (std::size_t i = printer.size() + 1; i < word.size(); ++i)
            digits = digits && word[i] >= '0' && word[i] <= '9';
        if (digits)
            return word;
    }
    return std::nullopt;
}

std::vector<PrintJob> parse_job_lines(std::string_view output, std::string const& status)
{
    std::vector<PrintJob> jobs;
    for (auto const& line : split_lines(output)) {
        auto words = split_words(line);
        // Lines with fewer than three words are skipped. The first word is the id; the second and
        // third are dropped, and the words from the fourth on are joined with single spaces as the
        // submitted text.
        if (words.size() < 3)
            continue;
        std::vector<std::string> rest(words.begin() + 3, words.end());
        jobs.push_back(PrintJob { words[0], join(rest, " "), status });
    }
    return jobs;
}

// --- Submitting --------------------------------------------------------------------------------

std::vector<std::string> lp_arguments(PrintSettings const& settings, std::string const& title, std::string const& file)
{
    // The first "-o" always carries either fit-to-page or print-scaling=none, so scaling is stated
    // both ways. The user's options follow in key order, then page-ranges.
    std::vector<std::string> arguments { "-d", settings.printer, "-n", std::to_string(settings.copies), "-t", title, "-o",
        settings.fit_to_page ? "fit-to-page" : "print-scaling=none" };
    for (auto const& [key, choice] : settings.options) {
        arguments.push_back("-o");
        arguments.push_back(key + "=" + choice);
    }
    if (settings.page_ranges) {
        arguments.push_back("-o");
        arguments.push_back("page-ranges=" + *settings.page_ranges);
    }
    // "--" ends the options, so a file path that starts with "-" is not read as one.
    arguments.push_back("--");
    arguments.push_back(file);
    return arguments;
}

fs::path print_folder()
{
    std::error_code error;
    auto base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    // The effective user id in the name gives each user a separate folder. /tmp is used when no
    // temporary folder can be found.
    return base / ("vantrel-draw-print-" + std::to_string(::geteuid()));
}

namespace {

// The print folder, opened: ours, a real folder (not a link), readable by us alone.
class PrintFolder {
public:
    ~PrintFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Creates the parents and the folder with mode 0700, and accepts one that already exists. It
    // then opens the folder without following a link, refuses it if another user owns it, and
    // narrows it to 0700 if group or others have any bits. Later file operations go through this
    // descriptor, so they stay in the folder that was checked.
    Status open(fs::path const& path)
    {
        m_path = path;
        if (auto made = create_parents(path.parent_path()); !made)
            return made;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(system_text(errno));
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return fail(storage::to_utf8_lossy(path.native()) + ": " + system_text(errno));
        struct stat info { };
        if (::fstat(m_fd, &info) != 0)
            return fail(system_text(errno));
        if (info.st_uid != ::geteuid())
            return fail(storage::to_utf8_lossy(path.native()) + ": " + system_text(EPERM));
        if ((info.st_mode & 077) != 0 && ::fchmod(m_fd, 0700) != 0)
            return fail(system_text(errno));
        return ok_status();
    }

    // Creates a new file named after the clock in nanoseconds; a name taken meanwhile moves on.
    Result<std::string> write_new_file(std::vector<std::uint8_t> const& bytes)
    {
        // Makes up to 1000 attempts. Each adds the attempt number to the clock reading, so a
        // reading of N on the third attempt gives the name "N+2" followed by .pdf.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            auto const now = std::chrono::system_clock::now().time_since_epoch();
            // A clock before the epoch gives 0 instead of a negative name.
            auto const nanos = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
            auto name = std::to_string(nanos + attempt) + ".pdf";
            // O_EXCL makes creation fail on a name that already exists; that failure moves on to
            // the next attempt.
            int const fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return fail(system_text(errno));
            }
            // Recorded before writing, so a failed write still leaves a name for remove_file to
            // delete.
            m_file = name;
            std::size_t done = 0;
            // Loops over partial writes until every byte is out, and retries writes interrupted by
            // a signal.
            while (done < bytes.size()) {
                ssize_t const written = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0) {
                    int const error = errno;
                    ::close(fd);
                    return fail(system_text(error));
                }
                done += static_cast<std::size_t>(written);
            }
            // An EINTR from close is not treated as a failure.
            if (::close(fd) != 0 && errno != EINTR)
                return fail(system_text(errno));
            // Answers the full path, which lp needs because it does not share the folder
            // descriptor.
            return (m_path / name).string();
        }
        return fail(system_text(EEXIST));
    }

    void remove_file()
    {
        // Deletes only the file this object created, relative to the opened folder. Clearing the
        // name makes a second call do nothing.
        if (!m_file.empty())
            ::unlinkat(m_fd, m_file.c_str(), 0);
        m_file.clear();
    }

private:
    // Every folder and file failure shares the prefix of the cannot-write-PDF error.
    static Error fail(std::string const& why) { return make_error("印刷用の PDF を書けません: " + why); }

    static Status create_parents(fs::path const& folder)
    {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            return fail(error.message());
        return ok_status();
    }

    fs::path m_path;
    int m_fd { -1 };
    std::string m_file;
};

}

// The checks run in this order, all before rendering. Only the success of parse_page_ranges
// matters here; its page count is not used.
Result<std::string> submit_print_job(pdf::PdfSpec const& spec, std::string const& title, PrintSettings const& settings)
{
    if (auto exists = check_printer_exists(settings.printer); !exists)
        return exists.take_error();
    auto offered = printer_options(settings.printer);
    if (!offered)
        return offered.take_error();
    if (auto checked = check_print_options(settings.options, *offered); !checked)
        return checked.take_error();
    if (settings.copies == 0)
        return make_error("部数は 1 以上にしてください");
    if (settings.page_ranges) {
        auto ranges = parse_page_ranges(*settings.page_ranges, spec.pages.size());
        if (!ranges)
            return ranges.take_error();
    }
    auto pdf = pdf::render_pdf(spec);
    if (!pdf)
        return pdf.take_error();

    PrintFolder folder;
    if (auto opened = folder.open(print_folder()); !opened)
        return opened.take_error();
    auto file = folder.write_new_file(*pdf);
    if (!file) {
        folder.remove_file();
        return file.take_error();
    }
    auto output = run_cups_tool("lp", lp_arguments(settings, title, *file));
    // Deleted right after lp returns, whether lp succeeded or not.
    folder.remove_file();
    if (!output)
        return output.take_error();
    // The id is found by its shape, not by the words around it, because lp runs in the user's
    // locale.
    auto id = parse_lp_job_id(*output, settings.printer);
    if (!id)
        return make_error("受付番号が読めませんでした（lp の出力: " + quoted_input(*output) + "）");
    return *id;
}

// --- Jobs --------------------------------------------------------------------------------------

namespace {

std::vector<PrintJob> unfinished_jobs()
{
    auto output = run_cups_tool("lpstat", { "-o" });
    // Every job lpstat -o lists is marked waiting. A failing lpstat gives no jobs.
    return output ? parse_job_lines(*output, "waiting") : std::vector<PrintJob> {};
}

}

std::vector<PrintJob> list_print_jobs()
{
    auto jobs = unfinished_jobs();
    // Only the first five completed jobs are kept, and they are added after all unfinished ones. A
    // failure here still answers the unfinished jobs.
    auto output = run_cups_tool("lpstat", { "-W", "completed", "-o" });
    if (output) {
        auto finished = parse_job_lines(*output, "completed");
        if (finished.size() > kFinishedJobsShown)
            finished.resize(kFinishedJobsShown);
        jobs.insert(jobs.end(), finished.begin(), finished.end());
    }
    return jobs;
}

Status cancel_cups_job(std::string const& job_id)
{
    bool waiting = false;
    // Only ids that lpstat -o lists can be cancelled. Finished or unknown ids fail before cancel
    // runs.
    for (auto const& job : unfinished_jobs())
        waiting = waiting || job.id == job_id;
    if (!waiting)
        return make_error("印刷待ち・印刷中の \"" + quoted_input(job_id) + "\" はありません（刷り終わったものは取り消せません）");
    auto cancelled = run_cups_tool("cancel", { job_id });
    if (!cancelled)
        return cancelled.take_error();
    return ok_status();
}

// --- Printer list ------------------------------------------------------------------------------

namespace {

struct PrinterStatus {
    // These defaults, idle and accepting with no reasons, stand for a queue that lpstat did not
    // report.
    std::string state { "idle" };
    bool accepting { true };
    std::vector<std::string> reasons;
};

// A printer instance ("Office/duplex") shares the state of its queue.
std::string queue_of(std::string const& destination) { return destination.substr(0, destination.find('/')); }

// `lpstat -l -p` in the C locale: "printer NAME is idle.  …", "printer NAME now printing …",
// "printer NAME disabled since …", each followed by indented lines, among them "Alerts: …"
// holding the printer-state-reasons keywords ("none" when there are none).
void read_printer_states(std::string_view output, std::map<std::string, PrinterStatus>& statuses)
{
    // current points into the map. std::map keeps element addresses stable as more printers are
    // inserted, so the pointer stays valid.
    PrinterStatus* current = nullptr;
    for (auto const& line : split_lines(output)) {
        bool const indented = !line.empty() && (line.front() == '\t' || line.front() == ' ');
        auto words = split_words(line);
        if (!indented && words.size() >= 3 && words[0] == "printer") {
            current = &statuses[words[1]];
            // The third word decides the state: "now" means printing, "disabled" means stopped,
            // and anything else means idle.
            current->state = words[2] == "now" ? "printing" : words[2] == "disabled" ? "stopped" : "idle";
            continue;
        }
        // Only indented Alerts lines after a printer heading count, and a later one replaces an
        // earlier one. "none" is dropped, so a printer with no alerts has an empty list.
        if (current && indented && words.size() >= 1 && words[0] == "Alerts:") {
            current->reasons.clear();
            for (std::size_t i = 1; i < words.size(); ++i)
                if (words[i] != "none")
                    current->reasons.push_back(words[i]);
        }
    }
}

// `lpstat -a` in the C locale: "NAME accepting requests since …" or "NAME not accepting requests …".
void read_accepting(std::string_view output, std::map<std::string, PrinterStatus>& statuses)
{
    for (auto const& line : split_lines(output)) {
        if (line.empty() || line.front() == '\t' || line.front() == ' ')
            continue;
        auto words = split_words(line);
        // The second word is "accepting" or "not"; other lines are ignored. Entries may be created
        // for names that lpstat -e did not list, and those are never looked up.
        if (words.size() >= 2 && (words[1] == "accepting" || words[1] == "not"))
            statuses[words[0]].accepting = words[1] == "accepting";
    }
}

// `lpstat -d` in the C locale: "system default destination: NAME".
std::optional<std::string> read_default_destination(std::string_view output)
{
    constexpr std::string_view prefix = "system default destination:";
    for (auto const& line : split_lines(output)) {
        if (line.starts_with(prefix)) {
            // The name is the rest of the line after the prefix, trimmed. An empty name is skipped
            // and the search goes on.
            auto name = trim_white_space(std::string_view(line).substr(prefix.size()));
            if (!name.empty())
                return name;
        }
    }
    return std::nullopt;
}

}

Json print_job_json(PrintJob const& job) { return Json { { "id", job.id }, { "submitted", job.submitted }, { "status", job.status } }; }

Json printer_option_json(PrinterOption const& option)
{
    Json object = Json::object();
    object["key"] = option.key;
    object["label"] = option.label;
    object["choices"] = option.choices;
    // Null when no choice carried a star.
    object["default"] = option.default_choice ? Json(*option.default_choice) : Json(nullptr);
    return object;
}

Result<Json> printers_list()
{
    // Unlike printer_names, a failing lpstat -e is an error here, and it runs in the C locale.
    auto names_output = run_cups_tool("lpstat", { "-e" }, ToolLocale::C);
    if (!names_output)
        return names_output.take_error();
    std::vector<std::string> names;
    for (auto const& line : split_lines(*names_output)) {
        auto name = trim_white_space(line);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    Json printers = Json::array();
    // With no destinations, an empty array is answered without running the other tools.
    if (names.empty())
        return printers;

    std::map<std::string, PrinterStatus> statuses;
    // Only a failure of this call is an error. If the accepting or default queries fail, every
    // printer stays accepting and none is marked default.
    auto states = run_cups_tool("lpstat", { "-l", "-p" }, ToolLocale::C);
    if (!states)
        return states.take_error();
    read_printer_states(*states, statuses);
    if (auto accepting = run_cups_tool("lpstat", { "-a" }, ToolLocale::C))
        read_accepting(*accepting, statuses);
    std::optional<std::string> default_name;
    if (auto output = run_cups_tool("lpstat", { "-d" }, ToolLocale::C))
        default_name = read_default_destination(*output);

    for (auto const& name : names) {
        // An instance such as "Office/duplex" is looked up under its queue, "Office".
        auto found = statuses.find(queue_of(name));
        // A destination the scheduler has not set up yet (a discovered printer) is made on first use.
        PrinterStatus const status = found == statuses.end() ? PrinterStatus {} : found->second;
        Json options = Json::array();
        // A printer whose options cannot be read (no driver) is still listed, without options.
        if (auto offered = printer_options(name))
            for (auto const& option : *offered)
                options.push_back(printer_option_json(option));
        Json printer = Json::object();
        printer["name"] = name;
        // Compared against the full destination name, so an instance is the default only when
        // lpstat -d names that instance.
        printer["isDefault"] = default_name && *default_name == name;
        printer["state"] = status.state;
        printer["acceptingJobs"] = status.accepting;
        printer["stateReasons"] = status.reasons;
        printer["options"] = std::move(options);
        printers.push_back(std::move(printer));
    }
    return printers;
}

}
