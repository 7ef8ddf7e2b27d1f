#include "pdf/pdf_file.h"

#include <algorithm>

#include <zlib.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vd::pdf {

std::string format_real(double value)
{
    if (!std::isfinite(value))
        value = 0;
    // Never printf: the toolkit adopts the user's locale, and a decimal comma there broke every number.
    char buffer[512];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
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
    // Written in pieces that grow with the output, not into one buffer of the worst case: for a
    // page-sized picture that buffer was hundreds of megabytes to clear for a result of a few.
    // The stream is the same as one call to compress2 at this level would write.
    z_stream stream {};
    if (deflateInit(&stream, 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    std::vector<std::uint8_t> out;
    if (bytes.size() <= (std::size_t(1) << 30))
        out.reserve(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 16);
    std::size_t const piece = std::max<std::size_t>(65536, bytes.size() / 16);
    std::size_t offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // zlib counts in 32-bit lengths: very large inputs are handed over in parts.
        if (stream.avail_in == 0 && offset < bytes.size()) {
            std::size_t part = std::min<std::size_t>(bytes.size() - offset, std::size_t(1) << 30);
            stream.next_in = const_cast<Bytef*>(bytes.data() + offset);
            stream.avail_in = static_cast<uInt>(part);
            offset += part;
        }
        std::size_t written = out.size();
        std::size_t const room = out.capacity() - written;
        std::size_t const step = room >= 65536 ? std::min(piece, room) : piece;
        out.resize(written + step);
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(step);
        status = ::deflate(&stream, offset == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        out.resize(written + (step - stream.avail_out));
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw std::runtime_error("deflate failed");
        }
    }
    deflateEnd(&stream);
    return out;
}

DeflatedPiece deflate_piece(std::span<std::uint8_t const> bytes, bool last, bool runs)
{
    // Raw deflate with the window and memory of deflateInit's level 6, so the joined header is
    // the one that level writes.
    z_stream stream {};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, runs ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate failed");
    DeflatedPiece piece;
    piece.length = bytes.size();
    // Room for the worst case is only address space until written, and spares the copies of a
    // buffer grown step by step (pictures barely compress).
    if (bytes.size() <= (std::size_t(1) << 30))
        piece.bytes.reserve(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 16);
    std::size_t const step = std::max<std::size_t>(65536, bytes.size() / 16);
    std::size_t offset = 0;
    // A piece that is not the last ends with a sync flush: an empty stored block that leaves
    // the stream open and on a byte boundary for the next piece.
    int const flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        if (stream.avail_in == 0 && offset < bytes.size()) {
            std::size_t part = std::min<std::size_t>(bytes.size() - offset, std::size_t(1) << 30);
            stream.next_in = const_cast<Bytef*>(bytes.data() + offset);
            stream.avail_in = static_cast<uInt>(part);
            offset += part;
        }
        std::size_t written = piece.bytes.size();
        std::size_t const room = piece.bytes.capacity() - written;
        std::size_t const take = room >= 65536 ? std::min(step, room) : step;
        piece.bytes.resize(written + take);
        stream.next_out = piece.bytes.data() + written;
        stream.avail_out = static_cast<uInt>(take);
        int status = ::deflate(&stream, offset == bytes.size() ? flush : Z_NO_FLUSH);
        bool room_left = stream.avail_out != 0;
        piece.bytes.resize(written + (take - stream.avail_out));
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw std::runtime_error("deflate failed");
        }
        if (status == Z_STREAM_END || (!last && offset == bytes.size() && stream.avail_in == 0 && room_left))
            break;
    }
    deflateEnd(&stream);
    std::size_t at = 0;
    uLong adler = adler32(0, nullptr, 0);
    while (at < bytes.size()) {
        std::size_t part = std::min<std::size_t>(bytes.size() - at, std::size_t(1) << 30);
        adler = adler32(adler, bytes.data() + at, static_cast<uInt>(part));
        at += part;
    }
    piece.adler = static_cast<std::uint32_t>(adler);
    return piece;
}

std::vector<std::uint8_t> join_pieces(std::span<DeflatedPiece const> pieces)
{
    std::size_t total = 2 + 4;
    for (auto const& piece : pieces)
        total += piece.bytes.size();
    std::vector<std::uint8_t> out;
    out.reserve(total);
    // The header deflateInit writes at level 6 with a 32 KB window.
    out.push_back(0x78);
    out.push_back(0x9C);
    uLong adler = adler32(0, nullptr, 0);
    for (auto const& piece : pieces) {
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

PdfFile::PdfFile()
{
    append("%PDF-1.7\n%\x80\x80\x80\x80\n\n");
}

void PdfFile::append(std::string_view text)
{
    if (m_parts.empty())
        m_parts.emplace_back();
    auto& last = m_parts.back();
    last.insert(last.end(), text.begin(), text.end());
    m_size += text.size();
}

void PdfFile::begin_object(std::uint32_t id)
{
    assert(id > 0 && "PDF object numbers start at 1");
    if (m_offsets.size() <= id)
        m_offsets.resize(id + 1, 0);
    assert(m_offsets[id] == 0 && "a PDF object is written once");
    m_offsets[id] = m_size;
    append(std::to_string(id) + " 0 obj\n");
}

void PdfFile::object(std::uint32_t id, std::string_view body)
{
    begin_object(id);
    append(body);
    append("\nendobj\n\n");
}

void PdfFile::stream_head(std::uint32_t id, std::string_view dictionary, std::size_t length)
{
    begin_object(id);
    append("<<");
    append(dictionary);
    append(" /Length " + std::to_string(length) + ">>\nstream\n");
}

void PdfFile::stream(std::uint32_t id, std::string_view dictionary, std::span<std::uint8_t const> data)
{
    stream_head(id, dictionary, data.size());
    append({ reinterpret_cast<char const*>(data.data()), data.size() });
    append("\nendstream\nendobj\n\n");
}

void PdfFile::stream(std::uint32_t id, std::string_view dictionary, std::vector<std::uint8_t>&& data)
{
    stream_head(id, dictionary, data.size());
    m_size += data.size();
    m_parts.push_back(std::move(data));
    m_parts.emplace_back();
    append("\nendstream\nendobj\n\n");
}

std::vector<std::uint8_t> PdfFile::finish(std::uint32_t root)
{
    auto xref = m_size;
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
    if (m_parts.size() == 1)
        return std::move(m_parts.front());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_size);
    for (auto& part : m_parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        part = {};
    }
    m_parts.clear();
    return bytes;
}

}
