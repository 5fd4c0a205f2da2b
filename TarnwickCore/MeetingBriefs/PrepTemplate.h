#pragma once

#include "Support/Json.h"
#include "Support/WebLink.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick {

// A reference a local preparation suggests.
struct PrepSource {
    QString title;
    WebLink url;

    bool operator==(const PrepSource&) const = default;
};

// A fixed preparation for one kind of meeting, chosen by keywords in the
// meeting's title. Keywords are matched against the folded title as stored,
// so only lower-case keywords without accents can ever match.
struct PrepTemplate {
    QString id; // stable, for example "general" or "one-to-one"
    QString title;
    QStringList keywords;
    QString summary;
    QStringList topics;
    QStringList questions;
    std::vector<PrepSource> sources;

    bool operator==(const PrepTemplate&) const = default;
};

namespace json {

template <>
struct Codec<PrepSource> {
    static Value encode(const PrepSource& value);
    static PrepSource decode(const Node& node);
};

// Every key is required.
template <>
struct Codec<PrepTemplate> {
    static Value encode(const PrepTemplate& value);
    static PrepTemplate decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
