#include "export/export_commands.h"

#include "export/raster.h"
#include "fonts/system_fonts.h"

namespace vd {

std::vector<CommandSpec> export_commands()
{
    std::vector<CommandSpec> commands;
    // A large page takes seconds to render and encode: it runs on the blocking pool, so the
    // main loop keeps answering other commands meanwhile.
    commands.push_back({ "rasterize_png", Mode::AsyncBlocking, {}, { { "svg", ArgKind::String }, { "scale", ArgKind::F32 } },
        [](App&, Args const& args) -> Result<Json> {
            float scale = args.f32(1);
            if (!(scale > 0 && scale <= 16))
                return make_error("scale は 0 より大きく 16 以下にしてください: " + shortest_float_text(scale));
            auto png = rasterize_png(args.string(0), scale, FontsOnDemand(system_fonts));
            if (!png)
                return png.take_error();
            return Json(std::move(*png));
        } });
    return commands;
}

}
