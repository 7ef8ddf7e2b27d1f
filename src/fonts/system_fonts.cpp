/*
 * Builds the font database from fontconfig's configured font folders plus any extra folders, then
 * records fontconfig's preferred families for each of the five generic names. Fontconfig supplies
 * only the configuration and the generic lookups; build_font_database walks and reads the folders.
 * system_fonts runs the default build once per process through call_once and hands every caller
 * the same pointer.
 */
#include "fonts/system_fonts.h"

#include "fonts/bundled_fonts.h"
#include "fonts/font_cache.h"

#include <mutex>

#include <fontconfig/fontconfig.h>

namespace vd {

namespace {

// The families fontconfig's configuration prefers for a generic name, in its order.
std::vector<std::string> generic_candidates(FcConfig* config, char const* generic)
{
    std::vector<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<FcChar8 const*>(generic));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* family = nullptr;
    // Reads family values by index until fontconfig reports no more; each string belongs to the
    // pattern, so it is copied into names before the pattern is destroyed.
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        names.emplace_back(reinterpret_cast<char const*>(family));
    FcPatternDestroy(pattern);
    return names;
}

}

std::shared_ptr<FontDatabase const> build_system_fonts() { return build_system_fonts(registered_font_folders(), default_font_cache_file()); }

std::shared_ptr<FontDatabase const> build_system_fonts(std::vector<std::filesystem::path> const& extra_folders,
    std::optional<std::filesystem::path> const& cache_file, FontBuildReport* report)
{
    // Only the configuration is loaded: the folders are walked and the files read by us.
    FcConfig* config = FcInitLoadConfig();
    std::vector<std::filesystem::path> folders;
    // FcInitLoadConfig can return null; then no fontconfig folders are added, the database comes
    // from extra_folders alone, and no generic families are set.
    if (config) {
        FcStrList* list = FcConfigGetFontDirs(config);
        while (FcChar8* folder = FcStrListNext(list))
            folders.emplace_back(reinterpret_cast<char const*>(folder));
        FcStrListDone(list);
    }
    folders.insert(folders.end(), extra_folders.begin(), extra_folders.end());
    auto database = build_font_database(folders, cache_file, report);
    if (!config)
        return database;

    struct {
        GenericFamily generic;
        char const* name;
    } const generics[] = {
        { GenericFamily::Serif, "serif" },
        { GenericFamily::SansSerif, "sans-serif" },
        { GenericFamily::Cursive, "cursive" },
        { GenericFamily::Fantasy, "fantasy" },
        { GenericFamily::Monospace, "monospace" },
    };
    for (auto const& g : generics)
        database->set_generic_family(g.generic, generic_candidates(config, g.name));
    // Destroyed only after the generic lookups, since generic_candidates substitutes against this
    // configuration.
    FcConfigDestroy(config);
    return database;
}

std::shared_ptr<FontDatabase const> system_fonts()
{
    static std::once_flag once;
    static std::shared_ptr<FontDatabase const> database;
    // The lambda runs once; later and concurrent callers get the same stored pointer.
    std::call_once(once, [] { database = build_system_fonts(); });
    return database;
}

}
