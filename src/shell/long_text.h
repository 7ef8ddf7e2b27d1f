#pragma once

// Long texts cross the page bridge in parts: one message of tens of megabytes costs WebKit's
// message passing several times what the same text costs as parts of a megabyte sent together.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd {

// The largest part the core sends; the page cuts its own texts at about the same size.
inline constexpr std::size_t LONG_TEXT_PART_BYTES = std::size_t { 1 } << 20;

// Where each part of `text` ends: parts of at most `max_bytes` (at least 4), never splitting a
// UTF-8 sequence. An empty text has no parts.
std::vector<std::size_t> long_text_part_ends(std::string_view text, std::size_t max_bytes = LONG_TEXT_PART_BYTES);

// Parts of texts on their way in (uploads, numbered by the page) and out (answers, numbered here).
class LongTexts {
public:
    // Keeps one part of an upload; a part sent twice replaces the first.
    void add_part(std::int64_t upload, std::int64_t index, std::string text);
    // The upload's parts 0 … count-1 joined; nullopt when one is missing. The upload is dropped
    // either way.
    std::optional<std::string> take_upload(std::int64_t upload, std::int64_t count);

    // Keeps an answer to be taken in parts; answers its number and how many parts it has.
    std::pair<std::int64_t, std::size_t> keep_answer(std::string text, std::size_t max_bytes = LONG_TEXT_PART_BYTES);
    // One part of a kept answer; nullopt when there is no such part. The answer is dropped once
    // every part has been taken.
    std::optional<std::string> take_answer_part(std::int64_t answer, std::int64_t index);

    // Drops everything (the page that sent or was to take it is gone).
    void clear();

    std::size_t pending() const { return m_uploads.size() + m_answers.size(); }

private:
    struct Answer {
        std::string text;
        std::vector<std::size_t> ends;
        std::vector<bool> taken;
        std::size_t left { 0 };
    };
    std::map<std::int64_t, std::map<std::int64_t, std::string>> m_uploads;
    std::map<std::int64_t, Answer> m_answers;
    std::int64_t m_next_answer { 1 };
};

}
