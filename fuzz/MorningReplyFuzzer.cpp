// Drives the morning answer gates with arbitrary reply text: the reply is cut
// down to its JSON object, checked against the shipped candidate schema and
// decoded into a candidate. Besides crashes and sanitizer reports it stops
// when a gate fails with anything but its own sentences, when a reply that
// passed the cut is not JSON to the check, or when a decoded candidate does
// not write the same bytes twice or its contract data no longer passes the
// schema that accepted it.

#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningContract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace tarnwick;

namespace {

const QByteArray& schema()
{
    static const QByteArray bytes = [] {
        const auto& document = MorningContract::schemaDocument();
        if (!document)
            std::abort(); // the bundle path is compiled in
        return *document;
    }();
    return bytes;
}

bool isContractSentence(const QString& sentence)
{
    return sentence == u"Candidate exceeds the contract budget."
        || (sentence.startsWith(u"Candidate does not match its contract at $") && sentence.endsWith(u'.'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The source tree's bundle, so that the shipped schema is what is read.
    setenv("PELLMOOR_CORE_BUNDLE", PELLMOOR_CORE_BUNDLE_SOURCE, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // 1. The reply, cut down to one object.
    const auto bytes = MorningContract::responseData(reply);
    if (!bytes) {
        if (bytes.error().sentence != u"Candidate exceeds the contract budget."
            && bytes.error().sentence != u"Return one complete JSON object without surrounding prose.")
            std::abort();
        return 0;
    }

    // 2. The schema check; what the cut read as JSON is JSON to it too.
    if (const auto refused = MorningContract::validate(*bytes, schema())) {
        const auto* failure = std::get_if<MorningFailure>(&*refused);
        if (!failure || !isContractSentence(failure->sentence))
            std::abort();
        return 0;
    }

    // 3. The candidate; a failure here is a typed one.
    const auto candidate = MorningCandidate::decode(*bytes);
    if (!candidate)
        return 0;
    const auto written = MorningCandidate::encode(*candidate);
    if (!written)
        std::abort();
    const auto again = MorningCandidate::decode(QByteArray::fromStdString(*written));
    if (!again || MorningCandidate::encode(*again).valueOr(std::string()) != *written)
        std::abort();
    if (!candidate->hash() || !candidate->evidenceHash())
        std::abort();
    const auto contractData = candidate->contractData();
    if (!contractData || MorningContract::validate(*contractData, schema()))
        std::abort();
    return 0;
}
