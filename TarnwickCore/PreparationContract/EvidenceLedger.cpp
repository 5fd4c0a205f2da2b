/*
 * Collects links and excerpts out of tool results under fixed limits, then answers which text was
 * really seen for a given source and link. observeRecordPayload walks a decoded JSON value
 * recursively and hands each candidate to observeExcerpt, which checks, trims and stores it in
 * recordExcerpts. The walk also fills observedURLs and, from envelopes, sourceAccounts. Once the
 * results are in, bound makes a copy narrowed to one account, and originalExcerpt looks up a text
 * in whichever ledger it is called on.
 */
#include "PreparationContract/EvidenceLedger.h"

#include "MeetingJoin/LinkResolver.h"
#include "PreparationContract/MeetingEvidenceEnvelope.h"
#include "Support/Iso8601.h"
#include "Support/JsonInput.h"
#include "Support/JsonSet.h"
#include "Support/Text.h"

#include <QUrl>

#include <algorithm>

namespace tarnwick {

namespace {

qsizetype utf8Size(const QString& text)
{
    // Limits are in UTF-8 bytes, while QString::size counts UTF-16 units: "é" is one unit but two
    // bytes.
    return text.toUtf8().size();
}

bool safeLink(const QString& link)
{
    // The size test comes first, so an overlong string is not parsed as a URL. Strict mode makes
    // QUrl reject malformed text instead of repairing it.
    if (utf8Size(link) > EvidenceLedger::maximumLinkBytes)
        return false;
    return LinkResolver::safeHTTPS(QUrl(link, QUrl::StrictMode));
}

QString normalizedAccount(const QString& account)
{
    // Brings a caller's spelling into the stored form, so " Team-A " compares equal to "team-a".
    return Text::lowerPosix(Text::trimmed(account));
}

} // namespace

void EvidenceLedger::observeExcerpt(const QString& sourceID, const QString& url, const QString& text, const std::optional<QString>& title,
                                    std::optional<Instant> updatedAt, qsizetype maximumCharacters,
                                    const std::optional<QString>& connectedAccount)
{
    // 1. Sizes of the source id and the link.
    const qsizetype idBytes = utf8Size(sourceID);
    if (idBytes < 1 || idBytes > 128 || utf8Size(url) > maximumLinkBytes)
        return;
    // 2. A safe https link.
    if (!safeLink(url))
        return;
    // 3. Some text.
    if (Text::trimmed(text).isEmpty())
        return;
    // 4. The title with white space collapsed, at most 160 characters.
    std::optional<QString> cleanTitle;
    if (title) {
        const QString collapsed = Text::graphemePrefix(Text::collapsedWhitespace(*title), 160);
        if (!collapsed.isEmpty())
            cleanTitle = collapsed;
    }
    // 5. The text cut to the observation's limit.
    const QString cut = Text::graphemePrefix(text, std::clamp<qsizetype>(maximumCharacters, 1, 8000));
    // 6. The excerpt.
    RecordExcerpt excerpt{sourceID, url, cut, cleanTitle, updatedAt, connectedAccount};
    if (!recordExcerpts)
        recordExcerpts.emplace();
    auto& excerpts = *recordExcerpts;
    // 7. Seen already.
    if (std::find(excerpts.begin(), excerpts.end(), excerpt) != excerpts.end())
        return;
    // 8. Room left.
    if (excerpts.size() < maximumExcerpts) {
        // Equality covers every field, so the same text under another title is stored as a second
        // excerpt. While there is room, two different texts for one record both stay, and
        // originalExcerpt then finds two and returns nothing.
        excerpts.push_back(std::move(excerpt));
        return;
    }
    // 9. Full: a second, different text for a recorded record makes it ambiguous.
    const auto same = std::find_if(excerpts.begin(), excerpts.end(), [&](const RecordExcerpt& e) { return e.sourceID == sourceID && e.url == url; });
    // With 16 excerpts held, the newcomer can't be stored beside the old one. Emptying the old
    // text keeps the conflict on record, because originalExcerpt refuses a result that is empty or
    // not unique.
    if (same != excerpts.end())
        same->text.clear();
}

// Handles the current value before its children and passes depth + 1 down, so level 11 is still
// examined and level 12 is dropped. JSON unpacked from a string costs a level as well, which
// bounds strings nested in strings.
void EvidenceLedger::observeRecordPayload(const json::Value* value, const QString& sourceID, int depth, bool meetingEnvelope)
{
    // 1. Depth.
    if (depth > maximumDepth || !value)
        return;
    // 2. Scalars contribute nothing.
    if (value->is_object()) {
        // 3.1 Error results are ignored whole.
        for (const char* key : {"isError", "is_error"}) {
            const auto it = value->find(key);
            // Only a missing key or a plain false lets the object through; null, 0 or "false"
            // count as an error and drop everything beneath it too.
            if (it != value->end() && !(it->is_boolean() && !it->get<bool>()))
                return;
        }
        // 3.2 Candidate links and texts.
        std::set<std::string> links;
        // Sets merge repeats: the same link under url and uri counts once, while two different
        // links make the pair ambiguous and no excerpt is taken at this level.
        std::set<std::string> texts;
        for (const char* key : {"url", "uri", "web_url"}) {
            if (const auto it = value->find(key); it != value->end() && it->is_string())
                links.insert(it->get<std::string>());
        }
        for (const char* key : {"text", "content"}) {
            if (const auto it = value->find(key); it != value->end() && it->is_string())
                texts.insert(it->get<std::string>());
        }
        // 3.3 One link and one text make an excerpt.
        if (links.size() == 1 && texts.size() == 1) {
            const QString link = Text::fromStd(*links.begin());
            if (safeLink(link)) {
                std::optional<Instant> updated;
                if (const auto it = value->find("updated_at"); it != value->end() && it->is_string())
                    updated = Iso8601::dateTimeWithFractions(Text::fromStd(it->get_ref<const std::string&>()));
                std::optional<QString> title;
                if (const auto it = value->find("title"); it != value->end() && it->is_string())
                    title = Text::fromStd(it->get_ref<const std::string&>());
                observeExcerpt(sourceID, link, Text::fromStd(*texts.begin()), title, updated, 800, std::nullopt);
                // The link is noted even when observeExcerpt turned the text down, for instance
                // because it was blank.
                if (observedURLs.size() < maximumWalkedURLs)
                    observedURLs.insert(link);
            }
        }
        // 3.4 The first 100 keys in ascending order, one level deeper.
        std::vector<const std::string*> keys;
        keys.reserve(value->size());
        for (const auto& [key, child] : value->items())
            keys.push_back(&key);
        // Sorting decides which children survive the cut: of 150 keys, the 100 lowest in byte
        // order are walked, whatever order the object yields them in.
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        if (keys.size() > maximumChildren)
            keys.resize(maximumChildren);
        for (const auto* key : keys)
            observeRecordPayload(&value->at(*key), sourceID, depth + 1, meetingEnvelope);
        return;
    }
    // 4. The first 100 elements of an array.
    if (value->is_array()) {
        std::size_t index = 0;
        for (const auto& element : *value) {
            if (index++ == maximumChildren)
                break;
            observeRecordPayload(&element, sourceID, depth + 1, meetingEnvelope);
        }
        return;
    }
    if (!value->is_string())
        return;
    // 5.1 Overlong strings are not examined.
    const auto& raw = value->get_ref<const std::string&>();
    if (qsizetype(raw.size()) > maximumStringBytes)
        return;
    // 5.2 JSON delivered as text.
    if (!json::hasBytesOutsideJson(raw) && !json::nestsTooDeep(raw)) {
        // A parsed scalar such as "42" falls through to the envelope attempt, whereas an object or
        // array is walked and returns, so it isn't read as an envelope as well.
        if (auto parsed = json::parse(raw); parsed && (parsed->is_object() || parsed->is_array())) {
            observeRecordPayload(&*parsed, sourceID, depth + 1, meetingEnvelope);
            return;
        }
    }
    // 5.3 A meeting evidence envelope.
    if (!meetingEnvelope)
        return;
    const auto envelope = MeetingEvidenceEnvelope::parse(Text::fromStd(raw));
    if (!envelope)
        return;
    if (envelope->account) {
        // Accounts accumulate per source in a set, so a source that answers for a second account
        // stops qualifying in bound.
        if (!sourceAccounts)
            sourceAccounts.emplace();
        (*sourceAccounts)[sourceID].insert(*envelope->account);
    }
    for (const auto& record : envelope->records) {
        observeExcerpt(sourceID, record.url, record.text, record.title, record.updatedAt, 8000, envelope->account);
        if (observedURLs.size() < maximumWalkedURLs)
            observedURLs.insert(record.url);
    }
}

// Works on a copy and leaves this ledger as it is. Without sourceAccounts no source qualifies, so
// all excerpts go and every searched source becomes unavailable.
EvidenceLedger EvidenceLedger::bound(const QString& account) const
{
    // 1. The account as stored.
    const QString normalized = normalizedAccount(account);
    // 2. Sources that answered for exactly this one account.
    std::set<QString> boundSources;
    if (sourceAccounts) {
        for (const auto& [source, accounts] : *sourceAccounts) {
            if (accounts.size() == 1 && *accounts.begin() == normalized)
                boundSources.insert(source);
        }
    }
    // 3. Keep their excerpts read under that account; the others are unavailable.
    EvidenceLedger copy = *this;
    if (copy.recordExcerpts) {
        // Both tests are needed: the source must have named this account alone, and the excerpt
        // itself must carry it, which drops excerpts without an account.
        std::erase_if(*copy.recordExcerpts, [&](const RecordExcerpt& e) {
            return !boundSources.count(e.sourceID) || e.connectedAccount != normalized;
        });
    }
    for (const auto& source : searched) {
        if (!boundSources.count(source))
            copy.unavailable.insert(source);
    }
    return copy;
}

std::optional<QString> EvidenceLedger::originalExcerpt(const QString& sourceID, const std::optional<QString>& url) const
{
    // 1. A link is needed.
    if (!url)
        return std::nullopt;
    // 2. Both observed.
    if (!observedSourceIDs.count(sourceID) || !observedURLs.count(*url) || !recordExcerpts)
        return std::nullopt;
    // 3. Exactly one non-empty text.
    std::set<QString> texts;
    // Excerpts that differ only in title or date share one text and still give an answer; two
    // texts give none.
    for (const auto& e : *recordExcerpts) {
        if (e.sourceID == sourceID && e.url == *url)
            texts.insert(e.text);
    }
    if (texts.size() != 1 || texts.begin()->isEmpty())
        return std::nullopt;
    return *texts.begin();
}

namespace json {

Value Codec<EvidenceLedger::RecordExcerpt>::encode(const EvidenceLedger::RecordExcerpt& e)
{
    return ObjectWriter()
        .field("sourceID", e.sourceID)
        .field("url", e.url)
        .field("text", e.text)
        .optional("title", e.title)
        .optional("updatedAt", e.updatedAt)
        .optional("connectedAccount", e.connectedAccount)
        .take();
}

EvidenceLedger::RecordExcerpt Codec<EvidenceLedger::RecordExcerpt>::decode(const Node& node)
{
    return {node.required<QString>("sourceID"), node.required<QString>("url"),       node.required<QString>("text"),
            node.optional<QString>("title"),   node.optional<Instant>("updatedAt"), node.optional<QString>("connectedAccount")};
}

Value Codec<EvidenceLedger>::encode(const EvidenceLedger& l)
{
    ObjectWriter writer;
    writer.optional("recordExcerpts", l.recordExcerpts);
    if (l.sourceAccounts) {
        std::map<QString, std::vector<QString>> accounts;
        for (const auto& [source, set] : *l.sourceAccounts)
            accounts[source] = std::vector<QString>(set.begin(), set.end());
        writer.field("sourceAccounts", accounts);
    }
    return writer.field("observedURLs", l.observedURLs)
        .field("observedSourceIDs", l.observedSourceIDs)
        .field("unavailable", l.unavailable)
        .field("searched", l.searched)
        .take();
}

EvidenceLedger Codec<EvidenceLedger>::decode(const Node& node)
{
    EvidenceLedger l;
    l.recordExcerpts = node.optional<std::vector<EvidenceLedger::RecordExcerpt>>("recordExcerpts");
    // An absent key leaves sourceAccounts absent, distinct from an empty map; repeated names in a
    // list merge in the set.
    if (auto accounts = node.optional<std::map<QString, std::vector<QString>>>("sourceAccounts")) {
        l.sourceAccounts.emplace();
        for (auto& [source, list] : *accounts)
            (*l.sourceAccounts)[source] = std::set<QString>(list.begin(), list.end());
    }
    l.observedURLs = node.required<std::set<QString>>("observedURLs");
    l.observedSourceIDs = node.required<std::set<QString>>("observedSourceIDs");
    l.unavailable = node.required<std::set<QString>>("unavailable");
    l.searched = node.required<std::set<QString>>("searched");
    return l;
}

} // namespace json

} // namespace tarnwick
