/*
 * Makes, hashes, compares and serialises one saved prompt text. A version's identity and its
 * wording are separate: the id is drawn anew for each version, while the hash depends on the
 * wording alone. The codec carries the four stored fields and leaves the hash out, since it can be
 * recomputed from the text.
 */
#include "MorningBrief/MorningPromptVersion.h"

#include "MorningBrief/MorningJSON.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

namespace tarnwick {

MorningPromptVersion MorningPromptVersion::make(const QString& text, Instant date, bool usesDefault)
{
    return MorningPromptVersion{.id = QUuid::createUuid(), .text = text, .createdAt = date, .usesDefault = usesDefault};
}

QString MorningPromptVersion::hash() const
{
    // Two versions saved with the same text share this hash, though their ids differ and
    // operator== tells them apart.
    return PrepContract::digest(text.toUtf8());
}

const QString& MorningPromptVersion::defaultText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The literal is narrow, hence fromUtf8 to decode the en dash.
    static const QString text = QString::fromUtf8(
        "Write a concise leadership brief: one specific thesis, up to three ranked outcomes, concrete preparation for "
        "exact calendar occurrences, and one useful open loop. Prefer 250\u2013350 words; quiet days can be shorter. "
        "Distinguish internal pilots from broader release estimates. State both conditions when both are required. "
        "When completion is unknown, ask to confirm receipt or status rather than repeat work. Use natural wording, "
        "not badges. Do not invent work to fill slots. Put supporting detail behind source links.");
    return text;
}

bool MorningPromptVersion::operator==(const MorningPromptVersion& other) const
{
    return MorningEquality::fields(std::tie(id, text, createdAt, usesDefault),
                                   std::tie(other.id, other.text, other.createdAt, other.usesDefault));
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningPromptVersion>::encode(const MorningPromptVersion& version, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", version.id)
        .field("text", version.text)
        .field("createdAt", version.createdAt)
        .field("usesDefault", version.usesDefault)
        .take();
}

MorningPromptVersion Codec<MorningPromptVersion>::decode(const Node& node)
{
    // These keys must stay the ones encode writes; renaming one on a single side breaks the round
    // trip.
    return MorningPromptVersion{
        .id = node.required<QUuid>("id"),
        .text = node.required<QString>("text"),
        .createdAt = node.required<Instant>("createdAt"),
        .usesDefault = node.required<bool>("usesDefault"),
    };
}

} // namespace tarnwick::json
