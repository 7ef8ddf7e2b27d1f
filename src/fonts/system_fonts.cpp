#include "fonts/system_fonts.h"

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
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        names.emplace_back(reinterpret_cast<char const*>(family));
    FcPatternDestroy(pattern);
    return names;
}

}

std::shared_ptr<FontDatabase const> build_system_fonts()
{
    auto database = std::make_shared<FontDatabase>();
    // Only the configuration is loaded: the folders are walked and the files read by us.
    FcConfig* config = FcInitLoadConfig();
    if (!config)
        return database;
    FcStrList* folders = FcConfigGetFontDirs(config);
    while (FcChar8* folder = FcStrListNext(folders))
        database->load_folder(reinterpret_cast<char const*>(folder));
    FcStrListDone(folders);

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
    FcConfigDestroy(config);
    return database;
}

std::shared_ptr<FontDatabase const> system_fonts()
{
    static std::once_flag once;
    static std::shared_ptr<FontDatabase const> database;
    std::call_once(once, [] { database = build_system_fonts(); });
    return database;
}

}
