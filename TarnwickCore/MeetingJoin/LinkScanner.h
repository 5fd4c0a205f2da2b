#pragma once

#include "Support/WebLink.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace tarnwick::LinkScanner {

// Where one web link sits in a text.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const Span&) const = default;
};

// Finds "http://" and "https://" links written out in natural-language text
// (calendar descriptions, locations, HTML fragments), in order of appearance.
// A link runs to the first blank, control character or delimiter that cannot
// appear in a written link; trailing sentence punctuation, an unbalanced
// closing bracket and a trailing HTML entity ("&gt;") are not part of it.
// Braces belong to a link when they pair up, and double quotes when they sit
// inside such a pair: Teams writes JSON into its links' queries
// (`context={"Tid":"…"}`). A brace left open ends the link before it.
// Runs in time linear in the length of the text.
std::vector<Span> spans(QStringView text);

// The links of `spans`, each keeping its text and parsed once; a span that is
// not a valid absolute URL yields nothing.
std::vector<WebLink> links(QStringView text);

} // namespace tarnwick::LinkScanner
