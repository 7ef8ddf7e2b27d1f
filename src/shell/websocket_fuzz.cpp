// Reads arbitrary bytes as client frames, once whole and once in pieces whose sizes come from the
// input: both must give the same messages and the same fault, and no message may exceed the limit.

#include "shell/websocket.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t max_message = 4096;

std::vector<std::string> read(std::string_view bytes, std::size_t step)
{
    vd::websocket::Reader reader(max_message);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(bytes.substr(at, step));
        while (auto message = reader.next()) {
            if (message->payload.size() > max_message)
                std::abort();
            out.push_back(std::to_string(static_cast<int>(message->opcode)) + ":" + message->payload);
        }
    }
    if (reader.fault())
        out.push_back("fault " + std::to_string(reader.fault()->code));
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t const step = 1 + data[0] % 17;
    std::string_view bytes(reinterpret_cast<char const*>(data + 1), size - 1);
    if (read(bytes, bytes.size() + 1) != read(bytes, step))
        std::abort();
    return 0;
}
