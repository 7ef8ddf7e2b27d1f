#pragma once

// The frame of one page: its boxes in points, the crop marks, the page transform and the page
// dictionary.

#include "pdf/write_context.h"

#include <string>

namespace vd::pdf {

/** Points per millimetre, and the crop-mark margin and gap, as 32-bit values. */
inline constexpr float POINTS_PER_MM = 2.8346457f;
inline constexpr float CROP_MARGIN = 28.346458f;
inline constexpr float CROP_GAP = 5.6692915f;
inline constexpr float TWICE_CROP_MARGIN = 56.692917f;

/** A page's sizes in points: width and height of the artwork (bleed included), bleed, margin. */
struct PageBox {
    float width;
    float height;
    float bleed;
    float margin;
};

/** Appends the crop marks: 16 strokes on the bleed and trim edges in the margin, in black. */
void write_crop_marks(WriteContext const& context, PageBox const& box, std::string& content);

/** The page dictionary, entries in the fixed order. */
std::string page_dictionary(PageBox const& box, std::uint32_t contents_id, bool crop_box, WriteContext const& context);

/** The shortest decimal form of a float ("3" for 3.0, "2.5" for 2.5). */
std::string shortest_float(float value);

}
