#pragma once

#include "DomainModel/Event.h"

#include <QString>

#include <set>

// Which file of the user's notes folder belongs to a meeting, judged by its
// name alone, and the labelled excerpt a prompt carries of it. Pure: the
// folder is listed and read by the caller.
namespace tarnwick::LocalNotesMatch {

// A folder of more entries gives no notes, whatever they are.
constexpr qsizetype folderEntryLimit = 500;
// The largest notes file read; one byte more gives no notes.
constexpr qint64 largestNotesFile = 131071;
// User-perceived characters of the file label and of the excerpt.
constexpr qsizetype fileLabelCharacters = 120;
constexpr qsizetype excerptCharacters = 800;

// What the names of one meeting's notes files are matched against.
struct Keys {
    // Normalised attendee names of two or more words, and the normalised
    // title: a one-word name is too common to pick a file by.
    std::set<QString> names;
    // Attendees' addresses, trimmed and lower case; matched as written,
    // without normalising separators.
    std::set<QString> addresses;

    bool operator==(const Keys&) const = default;
};

// Case- and diacritic-folded, split at every character that is not a
// letter, mark or digit, the pieces joined with one blank:
// "José  O'Neil" and "jose-o-neil" both give "jose o neil".
QString normalizedMatchKey(const QString& text);

// The text without control and format characters and without "[" and "]",
// so a file name cannot forge a source tag or a line of its own.
QString sanitizedFileLabel(const QString& text);

Keys keys(const Event& event);

// Whether the file named `fileName` (extension included) holds notes of the
// meeting: a ".md" file (any case) whose name without the extension gives a
// name key, or is, in lower case, one of the addresses.
bool matches(const Keys& keys, const QString& fileName);

// "Matched local file: ", the file's label cut to 120 characters, a line
// feed, then the leading whole paragraphs of `text` within 800 characters.
QString excerpt(const QString& fileName, const QString& text);

} // namespace tarnwick::LocalNotesMatch
