#include "pdf/pdf_file.h"

#include <zlib.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vd::pdf {

std::string format_real(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text = buffer;
    // Trim trailing zeros and a bare point; "-0" reads as 0.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text == "-0" || text.empty())
        text = "0";
    return text;
}

std::vector<std::uint8_t> deflate(std::span<std::uint8_t const> bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

PdfFile::PdfFile()
{
    append("%PDF-1.7\n%");
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(128);
    append("\n\n");
}

void PdfFile::append(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }

void PdfFile::begin_object(std::uint32_t id)
{
    assert(id > 0 && "PDF object numbers start at 1");
    if (m_offsets.size() <= id)
        m_offsets.resize(id + 1, 0);
    assert(m_offsets[id] == 0 && "a PDF object is written once");
    m_offsets[id] = m_bytes.size();
    append(std::to_string(id) + " 0 obj\n");
}

void PdfFile::object(std::uint32_t id, std::string_view body)
{
    begin_object(id);
    append(body);
    append("\nendobj\n\n");
}

void PdfFile::stream(std::uint32_t id, std::string_view dictionary, std::span<std::uint8_t const> data)
{
    begin_object(id);
    append("<<");
    append(dictionary);
    append(" /Length " + std::to_string(data.size()) + ">>\nstream\n");
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    append("\nendstream\nendobj\n\n");
}

std::vector<std::uint8_t> PdfFile::finish(std::uint32_t root)
{
    auto xref = m_bytes.size();
    auto count = m_offsets.empty() ? 1 : m_offsets.size();
    append("xref\n0 " + std::to_string(count) + "\n");
    append("0000000000 65535 f\r\n");
    for (std::size_t id = 1; id < count; ++id) {
        char line[40];
        if (m_offsets[id])
            std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(m_offsets[id]));
        else
            std::snprintf(line, sizeof line, "%010d 65535 f\r\n", 0);
        append(line);
    }
    append("trailer\n<</Size " + std::to_string(count) + " /Root " + std::to_string(root) + " 0 R>>\n");
    append("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return std::move(m_bytes);
}

}
