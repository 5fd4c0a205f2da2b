#pragma once

#include "MorningBrief/MorningFailure.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The two gates every morning answer passes before it is decoded: the reply
// is cut down to its one JSON object, and that object is checked against the
// candidate schema document, a JSON Schema of which a fixed set of keywords
// is understood (every other key is ignored).
namespace tarnwick::MorningContract {

// UTF-8 bytes of a reply as received, and of a candidate.
inline constexpr qsizetype replyBudget = 98'304;
inline constexpr qsizetype schemaBudget = 131'072;
// Schema levels walked along one value's path, the root being level 0.
inline constexpr int depthLimit = 32;

// A candidate or schema that is not JSON fails with the reader's own error;
// everything else with a sentence.
using ValidationError = std::variant<MorningFailure, json::DecodeError>;

// The bytes of the one JSON object in an assistant's reply: the whole reply
// after trimming, or the inside of one code fence ("```" or "```json", in
// lower case) around all of it. They are returned as written, not rewritten.
Result<QByteArray, MorningFailure> responseData(const QString& reply);

// Absent when the candidate matches the schema document.
std::optional<ValidationError> validate(const QByteArray& candidate, const QByteArray& schema);

// The recursive step of `validate`: `value` against the subschema `schema`
// (an object) at `path`, `depth` levels below the root schema `root`. A
// failure names the deepest path reached, except under `anyOf`, which fails
// at its own.
std::optional<MorningFailure> check(const json::Value& value, const json::Value& schema, const QString& path, int depth,
                                    const json::Value& root);

// JSON value equality of `enum`, `const` and `uniqueItems`: the same kind with
// equal content; numbers by value (1 equals 1.0), texts by their exact
// characters, objects whatever their member order. A truth value is never
// equal to a number, so `true` is not 1.
bool sameValue(const json::Value& a, const json::Value& b);

// The candidate schema document shipped in the core bundle, read once per
// process. Missing or unreadable it stays so, as "Candidate contract is
// unavailable.".
const Result<QByteArray, MorningFailure>& schemaDocument();

} // namespace tarnwick::MorningContract
