#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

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
// Runs in time linear in the length of the text.
std::vector<Span> spans(QStringView text);

// The links of `spans`, each parsed once in strict mode; a span that is not a
// valid absolute URL yields nothing.
std::vector<QUrl> links(QStringView text);

} // namespace tarnwick::LinkScanner
