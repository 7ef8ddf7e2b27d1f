// Decodes arbitrary JSON into every argument kind. Any input must give a value or a text,
// never a crash, and a decoded value must have the kind's shape.

#include "lib/dispatcher.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using json = vd::Json;

// Skips bytes that do not parse as JSON. The static spec has one key per scalar kind plus
// StringOrNull and Json.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto args = vd::parse_json(std::string_view(reinterpret_cast<char const*>(data), size));
    if (args.is_discarded())
        return 0;
    static vd::CommandSpec const spec { "fuzz", vd::Mode::Sync, {},
        { { "s", vd::ArgKind::String }, { "b", vd::ArgKind::Bool }, { "f", vd::ArgKind::F32 }, { "w", vd::ArgKind::U16 },
            { "id", vd::ArgKind::U64 }, { "o", vd::ArgKind::StringOrNull }, { "j", vd::ArgKind::Json } },
        nullptr };
    // Each key is decoded on its own rather than through decode_arguments, so every kind is
    // exercised even after an earlier key fails.
    for (auto const& arg : spec.args) {
        json const* value = nullptr;
        if (args.is_object() && args.contains(arg.key))
            value = &args[arg.key];
        auto decoded = vd::decode_argument(spec.name, arg, value);
        if (!decoded) {
            // A failure must carry a reason; an empty error text aborts so the fuzzer reports it.
            if (decoded.error().empty())
                std::abort();
            continue;
        }
        bool fits = true;
        switch (arg.kind) {
        case vd::ArgKind::String: fits = decoded->is_string(); break;
        case vd::ArgKind::Bool: fits = decoded->is_boolean(); break;
        case vd::ArgKind::F32: fits = decoded->is_number_float(); break;
        // A decoded value must have the normalised shape decode_value gives: U16 as an unsigned
        // value no greater than 65535, F32 as a float, U64 as unsigned.
        case vd::ArgKind::U16: fits = decoded->is_number_unsigned() && decoded->get<std::uint64_t>() <= 65535; break;
        case vd::ArgKind::U64: fits = decoded->is_number_unsigned(); break;
        case vd::ArgKind::StringOrNull: fits = decoded->is_string() || decoded->is_null(); break;
        default: break;
        }
        if (!fits)
            std::abort();
    }
    (void)vd::decode_arguments(spec, args);
    return 0;
}
