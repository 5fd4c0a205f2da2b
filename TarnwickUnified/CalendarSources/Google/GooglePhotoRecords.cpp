/*
 * Decodes People API answers from JSON and picks the persons and the photo out of them. Each
 * decoder reads one level and leaves nested objects to the Codec of their type. persons and
 * chosenPhoto work on the decoded records, where an absent value is an empty optional and must be
 * told apart from an empty list or false.
 */
#include "CalendarSources/Google/GooglePhotoRecords.h"

namespace tarnwick {

// Takes one pass: a primary photo returns at once, while the first other candidate is held back.
// With A default, B and C not default and C primary, the result is C; without C it is B.
std::optional<GooglePhotoPerson::Photo> GooglePhotoPerson::chosenPhoto() const
{
    if (!photos)
        return std::nullopt;
    std::optional<Photo> first;
    for (const Photo& photo : *photos) {
        // A photo without "default" is no more usable than a default one.
        if (photo.isDefault != false)
            continue;
        if (photo.metadata && photo.metadata->primary == true)
            return photo;
        if (!first)
            first = photo;
    }
    return first;
}

std::vector<GooglePhotoPerson> GooglePhotoSearch::persons() const
{
    // A list that is present but empty still wins, and results is not consulted.
    if (people)
        return *people;
    std::vector<GooglePhotoPerson> found;
    if (results) {
        for (const Result& result : *results) {
            // Entries without a person are dropped, so the list can be shorter than results.
            if (result.person)
                found.push_back(*result.person);
        }
    }
    return found;
}

} // namespace tarnwick

namespace tarnwick::json {

using Person = GooglePhotoPerson;

Person::Photo::Metadata Codec<Person::Photo::Metadata>::decode(const Node& node)
{
    return {.primary = node.optional<bool>("primary")};
}

Person::Photo Codec<Person::Photo>::decode(const Node& node)
{
    return {
        .url = node.optional<QString>("url"),
        .isDefault = node.optional<bool>("default"),
        .metadata = node.optional<Person::Photo::Metadata>("metadata"),
    };
}

Person::Email Codec<Person::Email>::decode(const Node& node)
{
    return {.value = node.optional<QString>("value")};
}

Person Codec<Person>::decode(const Node& node)
{
    return {
        .resourceName = node.optional<QString>("resourceName"),
        .photos = node.optional<std::vector<Person::Photo>>("photos"),
        .emailAddresses = node.optional<std::vector<Person::Email>>("emailAddresses"),
    };
}

GooglePhotoSearch::Result Codec<GooglePhotoSearch::Result>::decode(const Node& node)
{
    return {.person = node.optional<Person>("person")};
}

GooglePhotoSearch Codec<GooglePhotoSearch>::decode(const Node& node)
{
    return {
        .people = node.optional<std::vector<Person>>("people"),
        .results = node.optional<std::vector<GooglePhotoSearch::Result>>("results"),
        .nextPageToken = node.optional<QString>("nextPageToken"),
    };
}

} // namespace tarnwick::json
