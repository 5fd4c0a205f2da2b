/*
 * Turns publications and historical files into one text for reading. `text` first takes one flag
 * per historical file from `shownLegacyFiles`, then runs `compose` twice over the same input. The
 * first run only adds up lengths in `Measure`; the second writes through `Append` into a string
 * reserved to that length. Because `compose` looks flags up by file index, the flags and the files
 * must keep the same length and order.
 */
#include "MorningBrief/MorningHistoryText.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace tarnwick::MorningHistoryText {

namespace {

constexpr QStringView savedPrefix = u"Saved brief · ";
constexpr QStringView middleDot = u" · ";
constexpr QStringView evidencePrefix = u"\nEvidence through ";
constexpr QStringView paragraph = u"\n\n";
constexpr QStringView line = u"\n";
constexpr QStringView legacyPrefix = u"Historical POC · unverified · ";
constexpr QStringView legacyNotice =
    u"\nOriginal source claims and cutoff uncertainty are preserved; this is not current evidence.\n\n";

// Matches the name as the whole path or as its last component. For "refreshed/brief.md" the
// character at 18 - 8 - 1 = 9 is the slash, so it matches; "old-brief.md" has a hyphen there and
// does not. The size test keeps that index from going negative.
bool isBrief(const QString& path, QStringView name)
{
    return path == name || (path.endsWith(name) && path.size() > name.size() && path.at(path.size() - name.size() - 1) == u'/');
}

// Counts what would be appended, so the text is allocated once.
struct Measure {
    qsizetype size = 0;
    void append(QStringView piece) { size += piece.size(); }
};

struct Append {
    QString& out;
    void append(QStringView piece) { out.append(piece); }
};

// Both passes walk the entries the same way; only the sink differs.
template <class Sink>
void compose(Sink& sink, const std::vector<MorningPublication>& publications, const std::vector<MorningLegacyFile>& files,
             const std::vector<bool>& shown)
{
    bool first = true;
    // Both loops share this flag, so the first historical entry after a publication gets a
    // separator too, and the text never starts with one.
    const auto startEntry = [&] {
        if (!std::exchange(first, false))
            sink.append(separator);
    };
    for (const auto& publication : publications) {
        startEntry();
        const auto& run = publication.candidate.run;
        sink.append(savedPrefix);
        sink.append(run.target_date);
        sink.append(middleDot);
        sink.append(run.timezone);
        sink.append(evidencePrefix);
        sink.append(run.evidence_cutoff);
        sink.append(paragraph);
        bool firstItem = true;
        for (const auto& item : publication.candidate.items) {
            if (!std::exchange(firstItem, false))
                sink.append(paragraph);
            sink.append(item.title);
            sink.append(line);
            sink.append(item.full_text);
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        // Skipped before `startEntry`, so a hidden file leaves no stray separator behind.
        if (!shown[index])
            continue;
        startEntry();
        const auto& file = files[index];
        sink.append(legacyPrefix);
        sink.append(file.run);
        sink.append(middleDot);
        sink.append(file.path);
        sink.append(legacyNotice);
        sink.append(file.text);
    }
}

} // namespace

std::vector<bool> shownLegacyFiles(const std::vector<MorningLegacyFile>& files)
{
    // The Markdown briefs of each run, so a JSON brief beside one is hidden.
    QSet<std::pair<QString, QString>> markdown;
    for (const auto& file : files)
        if (isBrief(file.path, u"brief.md"))
            markdown.insert({file.run, file.path});

    std::vector<bool> shown;
    shown.reserve(files.size());
    for (const auto& file : files) {
        // Chopping the five characters of ".json" gives the sibling's name: "refreshed/brief.json"
        // looks for "refreshed/brief.md" in the same run. A "brief.md" in the run folder itself
        // does not hide it.
        if (isBrief(file.path, u"brief.md"))
            shown.push_back(true);
        else if (isBrief(file.path, u"brief.json"))
            shown.push_back(!markdown.contains({file.run, file.path.chopped(5) + QStringLiteral(".md")}));
        else
            shown.push_back(false);
    }
    return shown;
}

QString text(const std::vector<MorningPublication>& newestFirst, const std::vector<MorningLegacyFile>& legacyFiles)
{
    const std::vector<bool> shown = shownLegacyFiles(legacyFiles);
    // Files that are all hidden count as nothing to show, for example a list holding only
    // "run.json".
    if (newestFirst.empty() && std::find(shown.begin(), shown.end(), true) == shown.end())
        return emptyText.toString();

    Measure measure;
    compose(measure, newestFirst, legacyFiles, shown);

    QString out;
    out.reserve(measure.size);
    Append append{out};
    compose(append, newestFirst, legacyFiles, shown);
    return out;
}

} // namespace tarnwick::MorningHistoryText
