/*
 * Cuts long texts into parts that never split a UTF-8 character and holds parts between bridge
 * messages. Incoming uploads gather parts keyed by upload and index until take_upload checks and
 * joins them. Outgoing answers keep the whole text plus the part ends from long_text_part_ends, so
 * take_answer_part can slice each part on request. Entries are erased as each text completes, or
 * all at once by clear.
 */
#include "shell/long_text.h"

#include "common/large_buffer.h"

#include <algorithm>

namespace vd {

std::vector<std::size_t> long_text_part_ends(std::string_view text, std::size_t max_bytes)
{
    // The floor of 4 lets a part that starts at a character's first byte hold the whole character,
    // even a four-byte one.
    max_bytes = std::max<std::size_t>(max_bytes, 4);
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    while (at < text.size()) {
        // Example: "a" plus five 3-byte kana with max 5: end starts at 5, a middle byte of the
        // second kana, and backs off to 4; the parts then end at 4, 7, 10, 13 and 16.
        std::size_t end = std::min(text.size(), at + max_bytes);
        // Back off continuation bytes so a part ends before a sequence's first byte.
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        ends.push_back(end);
        at = end;
    }
    return ends;
}

void LongTexts::add_part(std::int64_t upload, std::int64_t index, std::string text)
{
    m_uploads[upload][index] = std::move(text);
}

std::optional<std::string> LongTexts::take_upload(std::int64_t upload, std::int64_t count)
{
    auto found = m_uploads.find(upload);
    if (found == m_uploads.end())
        return count == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    auto parts = std::move(found->second);
    m_uploads.erase(found);
    // The size check catches extra parts; the loop below catches gaps, e.g. parts 0 and 2 with
    // count 2 match in size but index 1 is missing.
    if (count < 0 || parts.size() != static_cast<std::size_t>(count))
        return std::nullopt;
    std::size_t size = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        auto part = parts.find(i);
        if (part == parts.end())
            return std::nullopt;
        size += part->second.size();
    }
    std::string text;
    reserve_large(text, size);
    // The map iterates in index order, which the checks made exactly 0 … count-1; each part is
    // freed once appended, lowering peak memory.
    for (auto& [index, part] : parts) {
        text += part;
        std::string().swap(part);
    }
    return text;
}

std::pair<std::int64_t, std::size_t> LongTexts::keep_answer(std::string text, std::size_t max_bytes)
{
    auto const id = m_next_answer++;
    Answer answer;
    answer.ends = long_text_part_ends(text, max_bytes);
    answer.taken.assign(answer.ends.size(), false);
    answer.left = answer.ends.size();
    answer.text = std::move(text);
    auto const count = answer.ends.size();
    // An empty text has no parts and is never stored, yet it still uses up a number.
    if (count > 0)
        m_answers.emplace(id, std::move(answer));
    return { id, count };
}

std::optional<std::string> LongTexts::take_answer_part(std::int64_t answer, std::int64_t index)
{
    auto found = m_answers.find(answer);
    if (found == m_answers.end() || index < 0 || static_cast<std::size_t>(index) >= found->second.ends.size())
        return std::nullopt;
    auto& kept = found->second;
    auto const i = static_cast<std::size_t>(index);
    if (kept.taken[i])
        return std::nullopt;
    kept.taken[i] = true;
    std::size_t const begin = i == 0 ? 0 : kept.ends[i - 1];
    std::string part = kept.text.substr(begin, kept.ends[i] - begin);
    // left counts the parts not yet taken; at zero the answer leaves pending().
    if (--kept.left == 0)
        m_answers.erase(found);
    return part;
}

void LongTexts::clear()
{
    m_uploads.clear();
    m_answers.clear();
}

}
