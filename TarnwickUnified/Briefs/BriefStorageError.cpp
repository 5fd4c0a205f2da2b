/*
 * Turns the storage's error variant into display text or a single brief error, and lifts a
 * document's narrower read and write errors into that variant.
 */
#include "Briefs/BriefStorageError.h"

#include "Support/Overloaded.h"

namespace tarnwick {

QString describe(const BriefStorageError& error)
{
    // There is no catch-all handler, so a new alternative in the variant fails to compile until it
    // gets its text here.
    return std::visit(Overloaded{
                          [](BriefError brief) { return errorDescription(brief); },
                          [](const PrivateFiles::FileError& file) { return file.description(); },
                          [](const json::DecodeError& decode) { return decode.description(); },
                          [](const json::EncodeError& encode) { return encode.description(); },
                      },
                      error);
}

BriefError briefError(const BriefStorageError& error)
{
    if (const auto* brief = std::get_if<BriefError>(&error))
        return *brief;
    // The detail is lost here: `contextChanged` comes back unchanged, but a file error becomes
    // plain `storage`.
    return BriefError::storage;
}

BriefStorageError storageError(const BriefDocument::ReadError& error)
{
    // The spelled-out return type gives `std::visit` one common result type whichever alternative
    // is held.
    return std::visit([](const auto& value) -> BriefStorageError { return value; }, error);
}

BriefStorageError storageError(const BriefDocument::WriteError& error)
{
    return std::visit([](const auto& value) -> BriefStorageError { return value; }, error);
}

} // namespace tarnwick
