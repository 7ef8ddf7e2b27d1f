#pragma once

// The node runs of a document file, cut as the page cuts them when it saves: a document just
// opened names the runs its file already holds at its first save, instead of sending its whole
// node text across the bridge to be kept. The page names a run only when the check of its own text
// for those nodes is the run's check.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

struct OpenedRun {
    std::string first_id;  // the id of the run's first node
    std::size_t count;     // nodes in the run
    std::string_view text; // the run's text in the file: its nodes' texts joined by ",\n"
    std::string check;     // run_check of the text
};

/**
 * The node runs of a document text in the page's layout (two-space indents, one node per
 * "nodes" member); none when the text is laid out otherwise. The views point into `text`.
 */
std::vector<OpenedRun> opened_runs(std::string_view text);

/** Sixteen hex digits: two 32-bit hashes of the UTF-16 code units of the UTF-8 `text`. */
std::string run_check(std::string_view text);

}
