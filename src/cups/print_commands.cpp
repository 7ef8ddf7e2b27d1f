/*
 * Builds the printing command table. Each entry gives a name, a run mode, its arguments with their
 * kinds and optional decoders, and a body. The two record arguments of print_submit have decoders
 * that read the record and give it back as JSON. Its body reads the same arguments again into a
 * PdfSpec and PrintSettings before calling the printing functions. Every error from those
 * functions is passed on unchanged as the command's result.
 */
#include "cups/print_commands.h"

#include "cups/printing.h"

namespace vd {

namespace {

// Adapts the PDF-spec decoder to the table's Json type: it converts to nlohmann::json, decodes,
// and converts the decoded value back. A decoding error passes through.
Result<Json> decode_pdf_spec(Json const& value)
{
    auto decoded = pdf::decode_pdf_spec_argument(nlohmann::json(value));
    if (!decoded)
        return decoded.take_error();
    return Json(*decoded);
}

}

std::vector<CommandSpec> print_commands()
{
    std::vector<CommandSpec> commands;
    // Arguments are read by position in the order declared here: spec is 0, title is 1, settings
    // is 2.
    commands.push_back({ "print_submit", Mode::AsyncBlocking, {},
        { { "spec", ArgKind::Record, decode_pdf_spec }, { "title", ArgKind::String }, { "settings", ArgKind::Record, cups::decode_print_settings_argument } },
        [](App&, Args const& args) -> Result<Json> {
            auto spec = pdf::read_pdf_spec(nlohmann::json(args.json(0)));
            if (!spec)
                return spec.take_error();
            auto settings = cups::read_print_settings(args.json(2));
            if (!settings)
                return settings.take_error();
            auto id = cups::submit_print_job(*spec, args.string(1), *settings);
            if (!id)
                return id.take_error();
            return Json(*id);
        } });
    // Listing cannot fail. A tool that fails simply contributes no jobs.
    commands.push_back({ "print_jobs", Mode::AsyncBlocking, {}, {}, [](App&, Args const&) -> Result<Json> {
                            Json jobs = Json::array();
                            for (auto const& job : cups::list_print_jobs())
                                jobs.push_back(cups::print_job_json(job));
                            return jobs;
                        } });
    // On success the command answers JSON null.
    commands.push_back({ "print_cancel", Mode::AsyncBlocking, {}, { { "jobId", ArgKind::String } }, [](App&, Args const& args) -> Result<Json> {
                            if (auto cancelled = cups::cancel_cups_job(args.string(0)); !cancelled)
                                return cancelled.take_error();
                            return Json(nullptr);
                        } });
    // The listing waits for its tools on a worker of the task pool, as the other bodies do on theirs.
    commands.push_back({ "printers_list", Mode::Async, {}, {}, [](App&, Args const&) { return cups::printers_list(); } });
    return commands;
}

}
