#pragma once

// Printing through the CUPS command-line tools: printers and their options, submitting a PDF
// job with `lp`, listing and cancelling jobs.

#include "common/json.h"
#include "common/result.h"
#include "pdf/pdf_spec.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::cups {

/** How one job is printed. Options are kept sorted by key (byte order). */
struct PrintSettings {
    std::string printer;
    std::uint32_t copies { 1 };
    std::map<std::string, std::string> options;
    std::optional<std::string> page_ranges;
    bool fit_to_page { true };
};

/** One option a printer offers, as `lpoptions -l` lists it. */
struct PrinterOption {
    std::string key;
    std::string label;
    std::vector<std::string> choices;
    std::optional<std::string> default_choice;
};

/** One job of the spooler. */
struct PrintJob {
    std::string id;
    std::string submitted;
    std::string status; // "waiting" or "completed"
};

/** Reads a `PrintSettings` record; fails with the JSON reader's reason. */
Result<PrintSettings> read_print_settings(Json const& value);

/** The record decoder of `PrintSettings` for the dispatcher. */
Result<Json> decode_print_settings_argument(Json const& value);

/** One line of `lpoptions -l` as an option; nothing for a line without ":". */
std::optional<PrinterOption> parse_lpoptions_line(std::string_view line);

/** Every destination `lpstat -e` names; a failing `lpstat` gives none. */
std::vector<std::string> printer_names();

/** Fails with the printer-not-found text unless `printer` is one of `printer_names`. */
Status check_printer_exists(std::string const& printer);

/** The options of a printer from `lpoptions -p printer -l`. */
Result<std::vector<PrinterOption>> printer_options(std::string const& printer);

/** Checks each requested option, in key order, against what the printer offers. */
Status check_print_options(std::map<std::string, std::string> const& options, std::vector<PrinterOption> const& offered);

/** Checks page ranges such as "1-2,4" against the page count; answers the pages selected. */
Result<std::uint64_t> parse_page_ranges(std::string const& text, std::uint64_t pages);

/** The job id ("printer-N") in the output of `lp`, if any. */
std::optional<std::string> parse_lp_job_id(std::string_view output, std::string const& printer);

/** The jobs of `lpstat -o` output: lines of at least three words, with the given status. */
std::vector<PrintJob> parse_job_lines(std::string_view output, std::string const& status);

/** The `lp` arguments of a job whose PDF is at `file`. */
std::vector<std::string> lp_arguments(PrintSettings const& settings, std::string const& title, std::string const& file);

/** The per-user folder of print files in the system's temporary folder. */
std::filesystem::path print_folder();

/** Renders the job's PDF, hands it to `lp` and answers the job id. */
Result<std::string> submit_print_job(pdf::PdfSpec const& spec, std::string const& title, PrintSettings const& settings);

/** The waiting jobs, then at most five finished ones. */
std::vector<PrintJob> list_print_jobs();

/** Cancels a waiting or printing job. */
Status cancel_cups_job(std::string const& job_id);

/** Every destination with its state and options, as the print dialog shows them. */
Result<Json> printers_list();

/** The JSON form of a job and of an option, keys in record order. */
Json print_job_json(PrintJob const& job);
Json printer_option_json(PrinterOption const& option);

}
