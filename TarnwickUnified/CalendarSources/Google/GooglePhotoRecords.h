#pragma once

#include "Support/Json.h"

#include <QString>

#include <optional>
#include <vector>

// The People API answers the attendee photo lookup reads. Every field is
// optional; a value of the wrong JSON type fails the whole answer.
namespace tarnwick {

struct GooglePhotoPerson {
    struct Photo {
        struct Metadata {
            std::optional<bool> primary;
            bool operator==(const Metadata&) const = default;
        };
        std::optional<QString> url;
        std::optional<bool> isDefault; // "default"
        std::optional<Metadata> metadata;
        bool operator==(const Photo&) const = default;
    };
    struct Email {
        std::optional<QString> value;
        bool operator==(const Email&) const = default;
    };

    std::optional<QString> resourceName;
    std::optional<std::vector<Photo>> photos;
    std::optional<std::vector<Email>> emailAddresses;

    bool operator==(const GooglePhotoPerson&) const = default;

    // The photo to show: among the photos explicitly marked not default, the
    // first primary one, else the first; none when there is no such photo.
    std::optional<Photo> chosenPhoto() const;
};

// The answer of "people:searchDirectoryPeople" and "people:searchContacts".
struct GooglePhotoSearch {
    struct Result {
        std::optional<GooglePhotoPerson> person;
        bool operator==(const Result&) const = default;
    };

    std::optional<std::vector<GooglePhotoPerson>> people;
    std::optional<std::vector<Result>> results;
    std::optional<QString> nextPageToken;

    bool operator==(const GooglePhotoSearch&) const = default;

    // `people` when present, else the persons of `results`.
    std::vector<GooglePhotoPerson> persons() const;
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<GooglePhotoPerson::Photo::Metadata> {
    static GooglePhotoPerson::Photo::Metadata decode(const Node& node);
};
template <>
struct Codec<GooglePhotoPerson::Photo> {
    static GooglePhotoPerson::Photo decode(const Node& node);
};
template <>
struct Codec<GooglePhotoPerson::Email> {
    static GooglePhotoPerson::Email decode(const Node& node);
};
template <>
struct Codec<GooglePhotoPerson> {
    static GooglePhotoPerson decode(const Node& node);
};
template <>
struct Codec<GooglePhotoSearch::Result> {
    static GooglePhotoSearch::Result decode(const Node& node);
};
template <>
struct Codec<GooglePhotoSearch> {
    static GooglePhotoSearch decode(const Node& node);
};

} // namespace tarnwick::json
