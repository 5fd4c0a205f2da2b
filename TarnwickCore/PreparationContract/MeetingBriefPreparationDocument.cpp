#include "PreparationContract/MeetingBriefPreparationDocument.h"

#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "Support/Text.h"

#include <QStringList>

#include <algorithm>

namespace tarnwick::MeetingBriefLegacyAdapter {

namespace {

using ReaderDocument = MeetingBriefReaderDocument;
using Style = ReaderDocument::Style;

ReaderDocument::Item plainItem(QString id, Style style, QString body)
{
    return ReaderDocument::Item{.id = std::move(id), .style = style, .body = std::move(body)};
}

// One item per entry, ids prefix + "-" + position.
std::vector<ReaderDocument::Item> listItems(const QString& prefix, const QStringList& entries, Style style)
{
    std::vector<ReaderDocument::Item> items;
    for (qsizetype i = 0; i < entries.size(); ++i)
        items.push_back(plainItem(prefix + u'-' + QString::number(i), style, entries[i]));
    return items;
}

} // namespace

Result<MeetingBriefReaderDocument, AdapterError> localDocument(
    const MeetingPrep& preparation, const Event& event, const QString& scopeID, const QString& metadata)
{
    // 1. The preparation must be of this occurrence and have a scope.
    if (preparation.eventID != event.id)
        return Failure{AdapterError::occurrenceMismatch};
    if (Text::trimmed(scopeID).isEmpty())
        return Failure{AdapterError::missingScope};

    // 2. Summary, topics, questions and provenance.
    QStringList references;
    for (const auto& source : preparation.sources)
        references.append(source.title + QStringLiteral(" · ") + source.url.text());
    std::vector<ReaderDocument::Section> sections{
        {.id = QStringLiteral("summary"),
            .heading = QStringLiteral("Suggested preparation"),
            .items = {plainItem(QStringLiteral("summary"), Style::paragraph, preparation.summary)}},
        {.id = QStringLiteral("topics"),
            .heading = MeetingBriefWriterContract::mainHeading(preparation.participation),
            .items = listItems(QStringLiteral("topic"), preparation.topics, Style::bullet)},
        {.id = QStringLiteral("questions"),
            .heading = QStringLiteral("Questions to consider"),
            .items = listItems(QStringLiteral("question"), preparation.questions, Style::bullet)},
        {.id = QStringLiteral("provenance"),
            .heading = QStringLiteral("About this preparation"),
            .items = {plainItem(QStringLiteral("origin"), Style::paragraph,
                          preparation.origin
                              + QStringLiteral(" · Suggestions to review. Topic references are general guidance, "
                                               "not evidence about this meeting.")),
                plainItem(QStringLiteral("references"), Style::paragraph, references.join(u'\n'))}},
    };

    // 3. Blank items go, then the sections they leave empty.
    for (auto& section : sections)
        std::erase_if(section.items, [](const ReaderDocument::Item& item) { return Text::trimmed(item.body).isEmpty(); });
    std::erase_if(sections, [](const ReaderDocument::Section& section) { return section.items.empty(); });

    // 4. The document, ready and without sources.
    return ReaderDocument{.occurrenceID = event.id,
        .scopeID = scopeID,
        .title = event.title,
        .metadata = metadata,
        .participation = preparation.participation,
        .generatedAt = preparation.generatedAt,
        .status = ReaderDocument::Status::Kind::ready,
        .sections = std::move(sections)};
}

} // namespace tarnwick::MeetingBriefLegacyAdapter
