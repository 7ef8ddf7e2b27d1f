#include "updates/update_commands.h"

#include "lib/app.h"
#include "lib/context.h"
#include "storage/unicode_text.h"
#include "updates/curl_library.h"
#include "updates/installer.h"
#include "updates/pending.h"
#include "updates/url.h"

#include <cstdlib>
#include <typeinfo>

namespace vd::updates {

static UpdaterSettings configured_settings(App& app)
{
#ifdef VD_TEST_HOOKS
    if (auto overrides = app.state().get<TestOverrides>())
        return overrides->settings;
#endif
    return build_time_settings();
}

// The update address set in the environment; a value that is not valid Unicode counts as not set.
static char const* update_override()
{
    char const* value = std::getenv("VANTREL_DRAW_UPDATE_URL");
    return value && storage::is_valid_utf8(value) ? value : nullptr;
}

Result<Updater> build_updater(App& app, CurlHold const& curl)
{
    auto settings = configured_settings(app);
    char const* value = update_override();
    bool const overridden = value != nullptr;
    // Without libcurl no address can be read either: said as a failed transfer would be.
    if ((overridden || !settings.endpoints.empty()) && !curl.library())
        return make_error("更新を確認できませんでした: libcurl を初期化できませんでした");
    if (overridden) {
        if (auto parsed = parse_url(value); !parsed)
            return make_error("VANTREL_DRAW_UPDATE_URL が不正です: " + parsed.error());
        settings.endpoints = { value };
    }
    return Updater::build(std::move(settings), APP_VERSION);
}

static Json update_status(char const* status, Json available)
{
    Json answer = Json::object();
    answer["status"] = status;
    answer["version"] = APP_VERSION;
    answer["available"] = std::move(available);
    return answer;
}

static Result<Json> update_check(App& app)
{
    auto pending = app.state().get<Pending>();
    {
        std::lock_guard lock(pending->mutex);
        if (pending->update)
            return update_status("ready", pending->update->release.version);
    }
    // With nowhere to check, the updater says so without libcurl (loading it leaves some of its TLS
    // libraries in the process for good).
    if (!update_override() && configured_settings(app).endpoints.empty())
        return Updater::build({}, APP_VERSION).take_error();
    // One load of libcurl for the whole check, unloaded when it ends.
    CurlHold const curl;
    auto updater = build_updater(app, curl);
    if (!updater)
        return updater.take_error();
    auto found = updater->check();
    if (!found)
        return make_error("更新を確認できませんでした: " + found.error());
    if (!*found)
        return update_status("latest", nullptr);
    auto package = updater->download(**found);
    if (!package)
        return make_error("ダウンロードできませんでした: " + package.error());
    auto version = (*found)->version;
    {
        std::lock_guard lock(pending->mutex);
        pending->update = DownloadedUpdate { std::move(**found), std::move(*package) };
    }
    return update_status("ready", version);
}

static Result<Json> update_install(App& app)
{
    auto pending = app.state().get<Pending>();
    std::optional<DownloadedUpdate> taken;
    {
        std::lock_guard lock(pending->mutex);
        taken.swap(pending->update);
    }
    if (!taken)
        return make_error("更新の準備ができていません");
    // Read before the installer runs: it may replace the file this process was started from.
    auto executable = current_executable();
    if (!executable)
        return make_error("更新を入れられませんでした: " + executable.error());
    if (auto installed = run_installer(taken->package, *executable); !installed)
        return make_error("更新を入れられませんでした: " + installed.error());
    taken.reset();
#ifdef VD_TEST_HOOKS
    if (auto overrides = app.state().get<TestOverrides>(); overrides && overrides->relaunch) {
        overrides->relaunch(*executable);
        return Json(nullptr);
    }
#endif
    auto restarted = relaunch(*executable);
    return restarted.take_error();
}

std::vector<CommandSpec> update_commands()
{
    std::vector<StateSpec> const needs_pending { StateSpec { "pending", typeid(Pending) } };
    std::vector<CommandSpec> commands;
    commands.push_back({ "update_check", Mode::Async, needs_pending, {}, [](App& app, Args const&) { return update_check(app); } });
    commands.push_back({ "update_install", Mode::Sync, needs_pending, {}, [](App& app, Args const&) { return update_install(app); } });
    return commands;
}

}
