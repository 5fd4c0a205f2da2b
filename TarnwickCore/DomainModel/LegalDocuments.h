#pragma once

#include <QString>

#include <vector>

namespace tarnwick::LegalDocuments {

// One typed block of a legal document: "h1" (the title), "h2" (a section
// heading), "p" (a paragraph) or "li" (a list item). Texts may hold inline
// Markdown: **bold** spans and [label](target) links.
struct Block {
    QString kind;
    QString text;
    bool operator==(const Block&) const = default;
};

// The privacy notice and the beta terms, in reading order.
const std::vector<Block>& privacy();
const std::vector<Block>& terms();

} // namespace tarnwick::LegalDocuments
