/*
 * The fixed failure texts the parser returns for malformed XML, a non-svg root, an unusable size
 * and too deep nesting.
 */
#pragma once

#include <string>

namespace vd::svg {

/** The parser's failure texts. */
inline std::string const kNotXmlText = "SVG を読めません: XML の形が正しくありません";
inline std::string const kNoSvgRootText = "SVG を読めません: ルート要素が svg ではありません";
inline std::string const kBadSizeText = "SVG を読めません: 大きさが正しくありません";
inline std::string const kTooDeepText = "SVG を読めません: 入れ子が深すぎます（1024 段まで）";

}
